// RavnSDK's live data path when the device library still delivers for a stream
// the adapter no longer has (stopped, or its login ended): nothing reaches the
// caller and nothing breaks. The adapter is copied next to a device library
// that keeps delivering after it was told to stop.

#include <QtTest>

#include "adapters/common/AdapterInterface.h"

#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>

#include <atomic>

namespace {

struct Received {
    std::atomic<int> frames{0};
    std::atomic<int> lastHandle{0};
};

void onData(int32_t handle, int32_t, const char*, int32_t, void* user)
{
    auto* r = static_cast<Received*>(user);
    r->lastHandle = handle;
    ++r->frames;
}

typedef void (*PFN_Deliver)(int32_t stream);

} // namespace

class TestRavnStaleStream : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QLibrary m_adapter;
    QLibrary m_corvid;
    PFN_Ravn_StartRealPlay m_start = nullptr;
    PFN_Ravn_StopRealPlay m_stop = nullptr;
    PFN_Ravn_Logout m_logout = nullptr;
    PFN_Deliver m_deliver = nullptr;

private slots:
    void initTestCase()
    {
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
        m_corvid.setFileName(m_dir.filePath("libCorvid.so"));
        QVERIFY2(m_corvid.load(), qPrintable(m_corvid.errorString()));
        m_deliver = reinterpret_cast<PFN_Deliver>(m_corvid.resolve("FakeCorvid_Deliver"));
        QVERIFY(m_deliver);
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
        const int32_t login = 5;
        Received r;
        int32_t error = -1;
        const int32_t s = m_start(login, 0, STREAM_MAIN, 0, &onData, &r, &error);
        QVERIFY(s != 0);
        QCOMPARE(error, 0);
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
