// On a real X display (Xvfb): video through a real player port reaches the
// screen. A colour-bar clip is shown once per renderer and the grab of the
// X screen is checked bar by bar (swapped chroma, the wrong range and
// flipped rows all show); windows fed by live streams of the simulator
// through the catalogue's adapter show moving pictures.
#include <QtTest>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>

#include <atomic>
#include <cstring>

#include "adapters/common/AdapterInterface.h"
#include "device/SdkManager.h"
#include "media/DecodeChannel.h"
#include "media/DecodePortPool.h"
#include "media/MediaEnvironment.h"
#include "media/NewPlayer.h"
#include "media/RenderWindow.h"
#include "platform/DisplaySurface.h"
#include "tests/devsim/DevsimProcess.h"
#include "tests/media/MediaTestUtil.h"
#include "tests/media/TestSurface.h"

namespace {

QImage GrabScreen()
{
    // Window 0 stands for the whole screen, so global coordinates can be used as pixel positions.
    // One fixed format lets two grabs be compared pixel by pixel.
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// Waits until count frames were drawn for every surface and it has painted
// one (frames that come faster than the GUI thread takes them are coalesced).
bool WaitForFrames(const std::vector<TestSurface*>& surfaces, int count, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        bool all = true;
        for (TestSurface* s : surfaces)
            all = all && int(s->Window()->Stats().presented) >= count && s->NonNullFrames() > 0
                && s->Paints() > 0;
        if (all)
            return true;
        // qWait keeps the event loop running. A plain sleep would block the GUI thread, no surface
        // would paint, and the loop would run into its timeout.
        QTest::qWait(20);
    }
    return false;
}

// How many distinct grey levels and how far apart the pixels of a part of
// the screen are.
int GreyLevels(const QImage& image, const QRect& r)
{
    // Indexed by qGray, which gives 0 to 255. Looking at every second pixel both ways is enough to
    // tell a picture from a blank area, which has one level.
    bool seen[256] = {};
    int levels = 0;
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2) {
            const int g = qGray(image.pixel(x, y));
            if (!seen[g]) {
                seen[g] = true;
                ++levels;
            }
        }
    return levels;
}

int DifferentPixels(const QImage& a, const QImage& b, const QRect& r)
{
    int n = 0;
    // QRect's bottom and right are inside the rectangle, hence <=. The rectangle must lie within
    // both images.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                ++n;
    return n;
}

QString OutputFolder()
{
    const QByteArray e2e = qgetenv("VANTOR_E2E_OUT");
    // An output folder named by the environment wins, so a test run can collect the pictures;
    // otherwise they go to the temporary folder.
    return e2e.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(e2e);
}

// One live stream of the simulator into one decode port.
struct LiveFeed {
    // Has to be set before the stream starts, because OnStream uses it without a check.
    CDecodeSoftChannel* port = nullptr;
    std::atomic<int> pieces{0};
};

// The user pointer is the LiveFeed given to StartRealPlay, so that feed must live until the stream
// has been stopped. The kind of the data is passed on as the last argument of InputData.
void OnStream(int32_t, int32_t kind, const char* data, int32_t length, void* user)
{
    LiveFeed* feed = static_cast<LiveFeed*>(user);
    ++feed->pieces;
    feed->port->InputData(0, data, length, kind);
}

// The ports are 0, so the test asks the simulator for the device's real one. The login data and
// the two channels must match what liveStreamsMove uses and checks.
const QByteArray kScenario = R"({
  "address": "127.0.0.1", "controlPort": 0, "directoryPort": 0,
  "devices": [
    {"id": "cam", "kind": "ravn", "name": "Gate", "port": 0, "user": "admin", "password": "pw",
     "deviceType": "ipc", "channels": 2,
     "streams": {"main": {"width": 704, "height": 576, "fps": 25},
                 "sub": {"width": 352, "height": 288, "fps": 25}}}
  ]
})";

} // namespace

class TestMediaScreen : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void colourBars_data();
    void colourBars();
    void liveStreamsMove();

private:
    std::shared_ptr<CSdkManager> m_catalogue;
};

void TestMediaScreen::initTestCase()
{
    // The checks read real screen pixels, so the run stops here on a platform plugin other than
    // X11.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // Both shared objects are reached here first, on the GUI thread, before a test opens a port.
    NewPlayer::Instance();
    CDisplayDeviceList::Instance();
    const QString bin = QDir(QStringLiteral(VANTOR_DIST_DIR "/bin")).absolutePath();
    m_catalogue = MediaEnvironment::LoadCatalogue(bin);
    QVERIFY2(m_catalogue->GetPlaySdk(0), "the program tree has no player");
}

void TestMediaScreen::cleanup()
{
    // The limit is process-wide. Without this reset, the renderer choice of the last colour-bar
    // row would carry over into the live-stream test.
    CDisplayDeviceList::SetCapsLimit(SurfaceCaps::Default());
    QCoreApplication::processEvents();
}

void TestMediaScreen::colourBars_data()
{
    QTest::addColumn<QString>("caps");
    QTest::addColumn<int>("mode");
    // The first two rows expect the same renderer and differ in the capabilities offered; the
    // third has to fall back to plain images.
    QTest::newRow("surface, YV12") << "default" << int(CWndInfo::RENDER_SURFACE);
    QTest::newRow("surface, UYVY") << "full" << int(CWndInfo::RENDER_SURFACE);
    QTest::newRow("image") << "nofourcc" << int(CWndInfo::RENDER_IMAGE);
}

void TestMediaScreen::colourBars()
{
    QFETCH(QString, caps);
    QFETCH(int, mode);
    SurfaceCaps limit;
    QVERIFY(SurfaceCaps::Parse(caps, &limit));
    // Must come before AddTarget, since the renderer of the window is checked right after the
    // target is added.
    CDisplayDeviceList::SetCapsLimit(limit);

    const MediaClip clip = MakeClip(352, 288, 12, &DrawColourBars);
    QVERIFY(!clip.empty());
    TestSurface surface;
    // Without a frame, nothing but the picture covers the window's area in the grab.
    surface.setWindowFlag(Qt::FramelessWindowHint);
    surface.setGeometry(40, 50, 640, 480);
    surface.show();
    QVERIFY(QTest::qWaitForWindowExposed(&surface));

    MediaEnvironment env;
    env.catalogue = m_catalogue;
    CDecodePortPool pool(env);
    QVERIFY(pool.Create(1));
    CDecodeSoftChannel* port = pool.GetPort(0);
    port->AddTarget(surface.Key());
    QCoreApplication::processEvents();
    {
        CWndInfo* store = NewPlayer::Instance()->FindWindowInfo(port->TargetOf(surface.Key()));
        QVERIFY(store);
        QCOMPARE(store->RendererMode(), mode);
        // Gives back what FindWindowInfo returned; the store is not used after this.
        store->Release();
    }
    QVERIFY(port->OpenStream(0, 0, true));
    QVERIFY(port->StartPlay(0));
    for (const QByteArray& piece : clip.pieces)
        QVERIFY(port->InputData(0, piece.constData(), piece.size(), 0));
    QVERIFY(WaitForFrames({&surface}, 10, 15000));
    // Painting is done by now, but the X server may still need a moment to put it on the screen.
    QTest::qWait(100);

    const QImage screen = GrabScreen();
    const QPoint origin = surface.mapToGlobal(QPoint(0, 0));
    const QString shot = QDir(OutputFolder()).filePath(QStringLiteral("media-colour-bars-%1.png").arg(caps));
    // Saved before the checks, so the picture exists when one of them fails.
    screen.save(shot);
    // Mismatches are collected, so one failure message names all wrong bars together.
    QStringList wrong;
    for (int bar = 0; bar < 8; ++bar) {
        // The middle of a bar: with a width of 640, bar 0 is sampled at 40 and bar 7 at 600, well
        // away from the blurred edges between bars.
        const int x = origin.x() + (2 * bar + 1) * surface.width() / 16;
        // With a height of 480 the samples lie at 180 and 420. The lower one expects the colours
        // in reverse order, so a picture turned upside down fails.
        const QPoint top(x, origin.y() + surface.height() * 3 / 8);
        const QPoint bottom(x, origin.y() + surface.height() * 7 / 8);
        if (!Near(screen.pixel(top), kBarColours[bar], 12))
            wrong << QString("top bar %1: %2").arg(bar).arg(QString(Describe(screen.pixel(top))));
        if (!Near(screen.pixel(bottom), kBarColours[7 - bar], 12))
            wrong << QString("bottom bar %1: %2").arg(bar).arg(QString(Describe(screen.pixel(bottom))));
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ") + " (screen in " + shot + ")"));

    QVERIFY(port->StopPlay(0, 0));
    QVERIFY(port->CloseStream(0));
    // The test does not remove the target itself; stopping and closing have to let go of it.
    QCOMPARE(port->TargetCount(), 0);
}

void TestMediaScreen::liveStreamsMove()
{
    QVERIFY2(m_catalogue->GetNetSdk(0), "the program tree has no RavnSDK adapter");
    DevsimProcess sim;
    QVERIFY2(sim.start(kScenario), sim.stderrText().constData());
    CNetSdkInterface* ravn = m_catalogue->GetNetSdk(0);

    MediaEnvironment env;
    env.catalogue = m_catalogue;
    CDecodePortPool pool(env);
    QVERIFY(pool.Create(80));

    QWidget grid;
    grid.setWindowFlag(Qt::FramelessWindowHint);
    grid.setGeometry(0, 0, 720, 300);
    // Both surfaces share one frameless parent, so they cannot cover each other: the left one ends
    // at 352 and the right one starts at 360.
    TestSurface left(&grid), right(&grid);
    left.setGeometry(0, 0, 352, 288);
    right.setGeometry(360, 0, 352, 288);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));

    DeviceInfoRecord info;
    std::memset(&info, 0, sizeof(info));
    const int32_t login = ravn->LoginDevice("127.0.0.1", sim.devicePort("cam"), "admin", "pw", &info, 0);
    QVERIFY(login != 0);
    QCOMPARE(info.channels, 2);

    LiveFeed feeds[2];
    int32_t streams[2] = {0, 0};
    TestSurface* surfaces[2] = {&left, &right};
    for (int ch = 0; ch < 2; ++ch) {
        int index = -1;
        QCOMPARE(pool.AllocPort(&index), 0);
        CDecodeSoftChannel* port = pool.GetPort(index);
        feeds[ch].port = port;
        port->AddTarget(surfaces[ch]->Key());
        // The port is opened and started before the stream is requested, so the first piece
        // already finds it ready.
        QVERIFY(port->OpenStream(0, 0, true));
        QVERIFY(port->StartPlay(0));
        // AllocPort does not claim a port. Without this line the second channel would get the same
        // port as the first.
        pool.SetPortFree(index, 0);
        int32_t error = 0;
        streams[ch] = ravn->StartRealPlay(login, ch, ch == 0 ? 1 : 2, 0, &OnStream, &feeds[ch], &error);
        QVERIFY2(streams[ch] != 0, qPrintable(QString::number(error)));
    }
    QVERIFY(WaitForFrames({&left, &right}, 5, 20000));
    QTest::qWait(200);

    // 712 is the right surface's offset of 360 plus its width of 352.
    const QRect area(grid.mapToGlobal(QPoint(0, 0)), QSize(712, 288));
    const QImage first = GrabScreen();
    first.copy(area).save(QDir(OutputFolder()).filePath(QStringLiteral("media-live-streams.png")));
    QTest::qWait(1000);
    const QImage second = GrabScreen();
    for (TestSurface* s : surfaces) {
        const QRect r(s->mapToGlobal(QPoint(0, 0)), s->size());
        QVERIFY2(GreyLevels(first, r) > 8, "the window is blank");
        // One percent of 352 x 288 pixels is 1013, so at least 1014 must differ between the two
        // grabs, taken about a second apart.
        QVERIFY2(DifferentPixels(first, second, r) > r.width() * r.height() / 100, "the picture does not move");
    }

    for (int ch = 0; ch < 2; ++ch) {
        // The source is stopped first, then the port, so no data is meant for a closed port.
        // Logout comes last because StopRealPlay still needs the login.
        QVERIFY(ravn->StopRealPlay(streams[ch], login, ch));
        QVERIFY(feeds[ch].port->StopPlay(0, 0));
        QVERIFY(feeds[ch].port->CloseStream(0));
        pool.SetPortFree(feeds[ch].port->Port(), 1);
    }
    ravn->Logout(login);
    QVERIFY(sim.stop());
}

// Creates a full QApplication, which the widgets of these tests need.
QTEST_MAIN(TestMediaScreen)
#include "tst_media_screen.moc"
