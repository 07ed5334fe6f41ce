// Capture where the sound server has no input device (nor output): the
// microphone object and the player's capture both refuse to open, and the
// sink drops data that has no user pointer while still taking it.
#include <QtTest>

#include <atomic>

#include "device/SdkManager.h"
#include "media/AudioCollection.h"
#include <QAudioInput>
#include "media/DecodePortPool.h"
#include "media/MediaEnvironment.h"
#include "tests/common/SoundServer.h"

namespace {
std::atomic<int> g_calls{0};
void Count(const char*, int32_t, void*)
{
    ++g_calls;
}
} // namespace

class TestTalkNoDevice : public QObject
{
    Q_OBJECT
    SoundServer m_sound;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_sound.start(false), m_sound.error().constData());
    }

    void collectionWithoutInputDevice()
    {
        CAudioCollection collection;
        int user = 0;
        QVERIFY(!collection.OpenAudioRecord(&Count, 16, 8000, 960, 0, &user));
        QVERIFY(!collection.IsOpen());
        QVERIFY(!collection.findChild<QAudioInput*>());
        QVERIFY(collection.Sink()->isOpen());   // the sink stays open with its callback
        bool result = true;
        collection.CloseAudioRecord(&result);
        QVERIFY(result);   // not written
    }

    void playerCaptureWithoutInputDevice()
    {
        MediaEnvironment env;
        env.catalogue = MediaEnvironment::LoadCatalogue(QStringLiteral(VANTOR_DIST_DIR "/bin"));
        CDecodePortPool pool(env);
        int user = 0;
        QVERIFY(!pool.OpenAudioRecord(&Count, 16, 8000, 960, 0, &user, 0));
        QVERIFY(!pool.OpenTalkPort(99, 0));   // no output either
    }

    void sinkWithoutUserDropsData()
    {
        QMyIODevice sink;
        QVERIFY(sink.open(QIODevice::ReadWrite | QIODevice::Truncate));
        g_calls = 0;
        sink.SetCallback(&Count, nullptr);
        QCOMPARE(sink.write("0123456789", 10), qint64(10));
        QCOMPARE(g_calls.load(), 0);
        int user = 0;
        sink.SetCallback(&Count, &user);
        QCOMPARE(sink.write("0123456789", 10), qint64(10));
        QCOMPARE(g_calls.load(), 1);
        char buf[4];
        QCOMPARE(sink.read(buf, 4), qint64(0));   // nothing can be read
    }
};

QTEST_GUILESS_MAIN(TestTalkNoDevice)
#include "tst_talk_nodevice.moc"
