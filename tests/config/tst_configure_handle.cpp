// The configuration handle without a logic layer: the records its requests
// send, and the signals, division values and icon redraws of each answer.

#include <QSignalSpy>
#include <QtTest>

#include <cstring>

#include "core/ConfigBlock.h"
#include "core/DataManager.h"
#include "device/ConfigureHandle.h"
#include "tests/login/LoginTestUtil.h"

namespace {

// Starts from a copy of the request, so the command, the device word and the words not named here
// come back unchanged, and word 5 is the only word replaced. alarmOutputIcon relies on that: the
// on/off value it puts in word 4 of the request is also in the answer.
LogicMsg Answer(const LogicMsg& request, int result, int word5)
{
    LogicMsg r = request;
    r.kind = LMSG_KIND_RESPONSE;
    r.result = result;
    r.SetWord(5, word5);
    return r;
}

} // namespace

// No logic module runs here. The lambdas from init take the place of the send path and of the icon
// redraw, and the tests hand each answer to OnResponse themselves, so what a call causes can be
// checked on the next line.
class TestConfigureHandle : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestStore> m_store;
    // Copies of the records in the order they were sent; back() is the record of the latest
    // request. Copies are needed because the sender only gets a reference.
    std::vector<LogicMsg> m_sent;
    int m_sendResult = 0;
    // Not reset in init, so the numbers run on from test to test. Returned sequence numbers are
    // therefore compared with m_seq and not with a constant.
    int m_seq = 0;
    int m_device = 0;
    // One row per redraw: device, output, image, then the two flags as 0 or 1.
    std::vector<std::vector<int>> m_images;

    CConfigureHandle* H() { return CConfigureHandle::Instance(); }

private slots:
    void init()
    {
        m_store.reset(new TestStore);
        m_device = m_store->AddDevice("10.2.2.2", 34567, 0);
        m_store->Store()->EditDevice(m_device, [](DEVICE_INFO& d) { d.DevType = 3; });
        m_store->Store()->SetDeviceState(m_device, DEVICE_STATE_ONLINE);
        m_sent.clear();
        m_images.clear();
        m_sendResult = 0;
        // The number is written into the handle's own record before the copy is taken, so the copy
        // in m_sent has it too. A request returns this number when the sender returns 0, and -1
        // when it returns -1.
        H()->SetSender([this](LogicMsg& m) {
            m.seq = ++m_seq;
            m_sent.push_back(m);
            return m_sendResult;
        });
        H()->SetChannelImageSetter([this](int device, int output, int image, bool ipcOrDecoder, bool alarmOut) {
            m_images.push_back({device, output, image, int(ipcOrDecoder), int(alarmOut)});
        });
    }
    void cleanup()
    {
        // The handle is a singleton holding lambdas that capture this test object, so it must not
        // carry over into the next test. It goes before the store, and the next init installs both
        // lambdas again.
        CConfigureHandle::Destroy();
        m_store.reset();
    }

    void requestsFillTheirWords()
    {
        CConfigBlock block(16);
        // The four plain values 3, 42, 7 and 9 all differ, so two of them landing in each other's
        // words would fail the checks below.
        const int seq = H()->RequestGetConfig(m_device, 3, 42, 7, block, 9);
        QCOMPARE(seq, m_seq);
        LogicMsg m = m_sent.back();
        QCOMPARE(m.command, int(LMSG_GET_CONFIG));
        QCOMPARE(m.kind, int(LMSG_KIND_REQUEST));
        QCOMPARE(m.Word(LW_DEVICE), m_device);
        QCOMPARE(m.Word(5), 3);
        QCOMPARE(m.Word(11), 42);
        QCOMPARE(m.Word(9), 7);
        QCOMPARE(m.Word(4), 9);
        QCOMPARE(m.Word(8), block.KeyWord());
        // Word 8 carries a registry key, not an address. Resolving it must give the caller's own
        // block and not a copy, because the answer's data is to arrive there.
        QCOMPARE(CObjectRegistry::Resolve<CConfigBlock>(uint32_t(m.Word(8))), &block);

        const int setSeq = H()->RequestSetConfig(m_device, -1, 41, block, 1);
        QCOMPARE(setSeq, m_seq);
        m = m_sent.back();
        QCOMPARE(m.command, int(LMSG_SET_CONFIG));
        QCOMPARE(m.Word(4), 1);
        QCOMPARE(m.Word(8), block.KeyWord());

        // The device word comes from the third argument, not the first. The first two, 5 and 2,
        // travel in words 12 and 13.
        H()->RequestLinkToDecoder(5, 2, m_device, 3);
        m = m_sent.back();
        QCOMPARE(m.command, int(LMSG_LINK_TO_DECODER));
        QCOMPARE(m.Word(LW_DEVICE), m_device);
        QCOMPARE(m.Word(11), 3);
        QCOMPARE(m.Word(12), 5);
        QCOMPARE(m.Word(13), 2);

        H()->RequestIoControl(m_device, 2, 1, 1);
        m = m_sent.back();
        QCOMPARE(m.Word(5), 2);
        QCOMPARE(m.Word(11), 1);
        QCOMPARE(m.Word(4), 1);

        VG_CONFIG_NET_COMMON net;
        // Each structure is filled with its own non-zero byte, padding included. memcmp can then
        // check the whole length, and exchanged areas would show up.
        std::memset(&net, 0x21, sizeof net);
        LOGININFO login;
        std::memset(&login, 0x43, sizeof login);
        H()->RequestSetConfigOverNet(net, login);
        m = m_sent.back();
        QCOMPARE(m.command, int(LMSG_SET_CONFIG_OVER_NET));
        QCOMPARE(std::memcmp(m.area1, &net, sizeof net), 0);
        QCOMPARE(std::memcmp(m.area2, &login, sizeof login), 0);

        // The names are in the store before 265 leaves.
        VG_CHANNELNAME_CFG names;
        std::memset(&names, 0, sizeof names);
        std::strcpy(names.entries[0].name, "Gate");
        H()->RequestSetChannelNames(m_device, names);
        QCOMPARE(m_sent.back().command, int(LMSG_SET_CHANNEL_NAMES));
        VG_CHANNELNAME_CFG stored;
        QCOMPARE(m_store->Store()->GetChannelNames(m_device, stored), 0);
        QCOMPARE(QByteArray(stored.entries[0].name), QByteArray("Gate"));

        // A logged-in notice asks for the screen division.
        QSignalSpy logined(H(), &CConfigureHandle::sig_deviceLogined);
        // One call has two effects to check: the request record, which is already in m_sent when
        // the call returns, and the signal, which the spy has counted by then without an event
        // loop.
        H()->OnDeviceLogined(m_device);
        QCOMPARE(m_sent.back().command, int(LMSG_GET_SCREEN_DIVISION));
        QCOMPARE(logined.count(), 1);
        QCOMPARE(logined[0][0].value<long>(), long(m_device));
        H()->LoginDevice(m_device);
        QCOMPARE(m_sent.back().command, int(LMSG_LOGIN_DEVICE));

        // No send path, or a failing one: -1.
        m_sendResult = -1;
        // The sender still runs and numbers the record; its own result alone turns the return
        // value into -1.
        QCOMPARE(H()->RequestGetConfig(m_device, 0, 1, 0, block, 0), -1);
        QCOMPARE(H()->RequestDigiChTour(m_device, 0, block), -1);
        // A default-constructed sender stands for having no send path at all.
        H()->SetSender(CConfigureHandle::Sender());
        QCOMPARE(H()->RequestSetScreenDivision(m_device, 1, 2), -1);
    }

    void answers_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("word5");
        QTest::addColumn<QByteArray>("signal");   // the one signal expected, or empty
        QTest::addColumn<int>("division");        // the stored division afterwards
        QTest::newRow("264 ok") << 264 << 0 << 0 << QByteArray("refresh") << 0;
        // A failed name read is announced with its result, so the text is built from the signal's
        // second argument. A failed name write (265) gives no signal.
        QTest::newRow("264 failed") << 264 << -1 << 0 << QByteArray("names -1") << 0;
        QTest::newRow("265 ok") << 265 << 0 << 0 << QByteArray("refresh") << 0;
        QTest::newRow("265 failed") << 265 << -1 << 0 << QByteArray() << 0;
        QTest::newRow("267 ok") << 267 << 1 << 0 << QByteArray("tour read true") << 0;
        QTest::newRow("267 failed") << 267 << -1 << 0 << QByteArray("tour read false") << 0;
        QTest::newRow("268 ok") << 268 << 1 << 0 << QByteArray("tour written true") << 0;
        QTest::newRow("268 failed") << 268 << -1 << 0 << QByteArray("tour written false") << 0;
        QTest::newRow("269 ok") << 269 << 1 << 0 << QByteArray("division") << 1;
        // init makes a new store for every row, so a division of 0 afterwards means that the
        // answer stored nothing.
        QTest::newRow("269 failed stores nothing") << 269 << -1 << 0 << QByteArray() << 0;
        // The split value is turned into a division before it is stored: split 2 gives 4 and split
        // 0 gives 1.
        QTest::newRow("270 split 2") << 270 << 1 << 2 << QByteArray("division") << 4;
        QTest::newRow("270 split 0") << 270 << 1 << 0 << QByteArray("division") << 1;
        QTest::newRow("270 failed stores nothing") << 270 << -1 << 2 << QByteArray() << 0;
        QTest::newRow("271") << 271 << 0 << 0 << QByteArray() << 0;
        QTest::newRow("272") << 272 << 0 << 0 << QByteArray() << 0;
        QTest::newRow("273") << 273 << 0 << 0 << QByteArray() << 0;
    }
    void answers()
    {
        QFETCH(int, command);
        QFETCH(int, result);
        QFETCH(int, word5);
        QFETCH(QByteArray, signal);
        QFETCH(int, division);
        QStringList seen;
        // Each signal adds one text to seen, so a single list comparison checks which signal came,
        // how often, and that no other came with it. A wrong device number changes the text and
        // fails as well.
        const QMetaObject::Connection c[] = {
            connect(H(), &CConfigureHandle::sig_RefreshChannelName, [&](long d) {
                seen << (d == m_device ? "refresh" : "refresh other"); }),
            connect(H(), &CConfigureHandle::sig_GetChannelNameResult, [&](long d, int r) {
                seen << (d == m_device ? QString("names %1").arg(r) : "names other"); }),
            connect(H(), &CConfigureHandle::updateDigiChTourCfg, [&](bool ok) {
                seen << QString("tour read %1").arg(ok ? "true" : "false"); }),
            connect(H(), &CConfigureHandle::digiChTourSeted, [&](bool ok) {
                seen << QString("tour written %1").arg(ok ? "true" : "false"); }),
            connect(H(), &CConfigureHandle::refreshDecodeScreenDiv, [&](ulong d) {
                seen << (long(d) == m_device ? "division" : "division other"); }),
            connect(H(), &CConfigureHandle::sig_SetChannelResult, [&](long, int) { seen << "set result"; }),
            connect(H(), &CConfigureHandle::linkWallResponse, [&](bool) { seen << "link"; }),
            connect(H(), &CConfigureHandle::updateCfgInfo, [&]() { seen << "info"; }),
        };
        LogicMsg request;
        request.Clear();
        request.command = command;
        request.SetWord(LW_DEVICE, m_device);
        H()->OnResponse(request, Answer(request, result, word5));
        // The lambdas refer to locals of this function, while the handle lives on until cleanup.
        // They have to be disconnected before the function returns.
        for (const auto& conn : c)
            disconnect(conn);
        QCOMPARE(seen, signal.isEmpty() ? QStringList() : QStringList{QString::fromLatin1(signal)});
        QCOMPARE(m_store->Store()->GetDecoderScreenMode(m_device), division);
    }

    void alarmOutputIcon()
    {
        LogicMsg request;
        request.Clear();
        request.command = LMSG_IO_CONTROL;
        request.SetWord(LW_DEVICE, m_device);
        request.SetWord(4, 0);   // off
        // The answer takes word 4 from the request and names output 2 in word 5. Off (0) gives
        // image 1; further down, on (1) gives image 0.
        LogicMsg response = Answer(request, 0, 2);
        H()->OnResponse(request, response);
        QCOMPARE(m_images.size(), size_t(1));
        QCOMPARE(m_images[0], (std::vector<int>{m_device, 2, 1, 1, 1}));
        request.SetWord(4, 1);
        H()->OnResponse(request, Answer(request, 0, 1));
        QCOMPARE(m_images[1], (std::vector<int>{m_device, 1, 0, 1, 1}));
        // A failed answer, or a device gone meanwhile: no redraw.
        H()->OnResponse(request, Answer(request, -1, 1));
        LogicMsg gone = Answer(request, 0, 1);
        // The request still names the real device, so it is the device word of the answer that
        // stops the redraw.
        gone.SetWord(LW_DEVICE, 9999);
        H()->OnResponse(request, gone);
        QCOMPARE(m_images.size(), size_t(2));
    }
};

QTEST_GUILESS_MAIN(TestConfigureHandle)
#include "tst_configure_handle.moc"
