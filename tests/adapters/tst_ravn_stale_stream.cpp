// RavnSDK's live data path when the device library still delivers for a stream
// the adapter no longer has (stopped, or its login ended), or delivers units
// that are no whole frame or whose sizes no picture has: nothing reaches the
// caller and nothing breaks. The adapter is copied next to a device library
// that keeps delivering after it was told to stop.

#include <QtTest>

#include "adapters/common/AdapterInterface.h"

#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>

#include <atomic>

namespace {

// The counters are atomic, so a delivery may come in on whatever thread the device library uses.
// The tests read them right after the deliver call, without waiting, so they count on the delivery
// having run before that call returns.
struct Received {
    std::atomic<int> frames{0};
    std::atomic<int> lastHandle{0};
};

// The handle is stored before the count goes up, so a reader that sees the new count also sees the
// handle that belongs to it.
void onData(int32_t handle, int32_t, const char*, int32_t, void* user)
{
    auto* r = static_cast<Received*>(user);
    r->lastHandle = handle;
    ++r->frames;
}

// Both pointer types must match the exports of the device library put beside the adapter:
// resolve() gives an untyped address, and the compiler cannot check the cast.
typedef void (*PFN_Deliver)(int32_t stream);
typedef void (*PFN_DeliverUnit)(int32_t stream, int32_t dataType, const char* data, int32_t length);

// A framed unit: the header of the kind with the payload length it claims,
// then the payload bytes given.
QByteArray Unit(uint8_t kind, uint32_t claimed, int payload, int width = 352, int height = 288)
{
    // The claimed length and the real payload are independent, which is how the broken rows are
    // made: 40 and 40 fit together, 10 and 40 leave 30 bytes over. Width and height matter for key
    // frames only.
    QByteArray b;
    if (kind == streamframe::FRAME_KEY) {
        b.resize(streamframe::KEY_HEADER_SIZE);
        streamframe::writeKeyHeader(reinterpret_cast<uint8_t*>(b.data()), width, height, 25, 0, claimed);
    } else if (kind == streamframe::FRAME_VIDEO) {
        b.resize(streamframe::VIDEO_HEADER_SIZE);
        streamframe::writeVideoHeader(reinterpret_cast<uint8_t*>(b.data()), claimed);
    } else {
        b.resize(streamframe::AUDIO_HEADER_SIZE);
        streamframe::writeAudioHeader(reinterpret_cast<uint8_t*>(b.data()), streamframe::AUDIO_CODEC_G711A, 2,
                                      uint16_t(claimed));
    }
    return b + QByteArray(payload, '\x11');
}

} // namespace

class TestRavnStaleStream : public QObject
{
    Q_OBJECT

private:
    // The copies live here. QTemporaryDir removes the directory when it is destroyed, so it has to
    // last as long as the test object that uses the libraries.
    QTemporaryDir m_dir;
    QLibrary m_adapter;
    QLibrary m_corvid;
    PFN_Ravn_StartRealPlay m_start = nullptr;
    PFN_Ravn_StopRealPlay m_stop = nullptr;
    PFN_Ravn_Logout m_logout = nullptr;
    PFN_Deliver m_deliver = nullptr;
    PFN_DeliverUnit m_deliverUnit = nullptr;

private slots:
    void initTestCase()
    {
        // Both copies must be in place before the first m_start, since that call makes the adapter
        // look for its device library. If this function fails, QtTest runs none of the tests, so
        // they need not check the pointers again.
        QVERIFY(m_dir.isValid());
        QVERIFY(QFile::copy(QStringLiteral(RAVN_ADAPTER_PATH), m_dir.filePath("libRavnSDK.so")));
        QVERIFY(QFile::copy(QStringLiteral(STALE_CORVID_PATH), m_dir.filePath("libCorvid.so")));
        m_adapter.setFileName(m_dir.filePath("libRavnSDK.so"));
        QVERIFY2(m_adapter.load(), qPrintable(m_adapter.errorString()));
        m_start = reinterpret_cast<PFN_Ravn_StartRealPlay>(m_adapter.resolve("Ravn_StartRealPlay"));
        m_stop = reinterpret_cast<PFN_Ravn_StopRealPlay>(m_adapter.resolve("Ravn_StopRealPlay"));
        m_logout = reinterpret_cast<PFN_Ravn_Logout>(m_adapter.resolve("Ravn_Logout"));
        QVERIFY(m_start && m_stop && m_logout);
        int32_t error = -1;
        Received r;
        // The first call makes the adapter load the library beside it.
        const int32_t s = m_start(1, 0, STREAM_MAIN, 0, &onData, &r, &error);
        QVERIFY(s != 0);
        QVERIFY(m_stop(s, 0, 0));
        // The same file is loaded a second time, which gives the instance the adapter already
        // holds. Only so do the deliver exports reach the callback the adapter registered there.
        m_corvid.setFileName(m_dir.filePath("libCorvid.so"));
        QVERIFY2(m_corvid.load(), qPrintable(m_corvid.errorString()));
        m_deliver = reinterpret_cast<PFN_Deliver>(m_corvid.resolve("FakeCorvid_Deliver"));
        m_deliverUnit = reinterpret_cast<PFN_DeliverUnit>(m_corvid.resolve("FakeCorvid_DeliverUnit"));
        QVERIFY(m_deliver && m_deliverUnit);
    }

    // Units whose sizes do not hold together are dropped at the adapter.
    void malformedUnitsAreDropped_data()
    {
        // In the rows that pass, type 1 goes with video and key frames and type 2 with audio. The
        // two rows with a sound unit but the wrong type show that the adapter compares the type
        // with the unit's own header.
        QTest::addColumn<int>("dataType");
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<bool>("passed");
        QTest::newRow("key frame") << 1 << Unit(streamframe::FRAME_KEY, 100, 100) << true;
        QTest::newRow("video frame") << 1 << Unit(streamframe::FRAME_VIDEO, 40, 40) << true;
        QTest::newRow("audio frame") << 2 << Unit(streamframe::FRAME_AUDIO, 320, 320) << true;
        QTest::newRow("no header") << 1 << QByteArray("garbage bytes of a device") << false;
        QTest::newRow("length beyond the unit") << 1 << Unit(streamframe::FRAME_VIDEO, 0x7FFFFFF0u, 40) << false;
        QTest::newRow("length short of the unit") << 1 << Unit(streamframe::FRAME_VIDEO, 10, 40) << false;
        QTest::newRow("picture of no size") << 1 << Unit(streamframe::FRAME_KEY, 100, 100, 0, 0) << false;
        QTest::newRow("picture 8 pixels wide") << 1 << Unit(streamframe::FRAME_KEY, 100, 100, 8, 288) << false;
        QTest::newRow("audio as video") << 1 << Unit(streamframe::FRAME_AUDIO, 320, 320) << false;
        QTest::newRow("video as audio") << 2 << Unit(streamframe::FRAME_VIDEO, 40, 40) << false;
        QTest::newRow("unknown data type") << 9 << Unit(streamframe::FRAME_VIDEO, 40, 40) << false;
        QTest::newRow("header cut") << 1 << Unit(streamframe::FRAME_KEY, 0, 0).left(10) << false;
        QTest::newRow("empty") << 1 << QByteArray() << false;
    }
    void malformedUnitsAreDropped()
    {
        QFETCH(int, dataType);
        QFETCH(QByteArray, unit);
        QFETCH(bool, passed);
        // Each row has its own counter and stream, and the stream is stopped before the counter
        // goes out of scope.
        Received r;
        int32_t error = -1;
        const int32_t s = m_start(6, 0, STREAM_MAIN, 0, &onData, &r, &error);
        QVERIFY(s != 0);
        // constData() of an empty array is not null, so the empty row passes nullptr by hand, with
        // length 0.
        m_deliverUnit(s, dataType, unit.isEmpty() ? nullptr : unit.constData(), unit.size());
        QCOMPARE(r.frames.load(), passed ? 1 : 0);
        QVERIFY(m_stop(s, 0, 0));
    }

    void lateDataIsDropped_data()
    {
        QTest::addColumn<bool>("byLogout");
        QTest::newRow("stream stopped") << false;
        QTest::newRow("login ended") << true;
    }
    void lateDataIsDropped()
    {
        QFETCH(bool, byLogout);
        // The number differs from the 1 and 6 used elsewhere, so ending this login touches no
        // other test's stream.
        const int32_t login = 5;
        Received r;
        int32_t error = -1;
        const int32_t s = m_start(login, 0, STREAM_MAIN, 0, &onData, &r, &error);
        QVERIFY(s != 0);
        QCOMPARE(error, 0);
        // This delivery must arrive. It proves the path works, so that silence after the stop or
        // logout means the unit was dropped.
        m_deliver(s);
        QCOMPARE(r.frames.load(), 1);
        QCOMPARE(r.lastHandle.load(), s);
        if (byLogout)
            QVERIFY(m_logout(login));
        else
            QVERIFY(m_stop(s, 0, 0));
        m_deliver(s);
        m_deliver(s + 1000);  // a handle the adapter never gave out
        QCOMPARE(r.frames.load(), 1);
    }
};

QTEST_GUILESS_MAIN(TestRavnStaleStream)
#include "tst_ravn_stale_stream.moc"
