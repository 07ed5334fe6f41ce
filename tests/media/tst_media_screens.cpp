// Two screens (Xvfb with Xinerama): each screen is a display device of its
// own; a window on the second screen draws through that device with that
// screen's origin, and a change of the screen's mode makes the next frame
// build the surfaces again.
#include <QtTest>

#include <QApplication>
#include <QScreen>
#include <QWindow>

#include "media/DDrawRander.h"
#include "media/DecodeChannel.h"
#include "media/NewPlayer.h"
#include "platform/DisplaySurface.h"
#include "tests/media/MediaTestUtil.h"
#include "tests/media/TestSurface.h"

class TestMediaScreens : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void windowOnSecondScreen();
    void screenChangeRebuildsSurfaces();
    void deviceByPosition();
};

void TestMediaScreens::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    NewPlayer::Instance();
    QCOMPARE(CDisplayDeviceList::Instance()->Enumerate(), 0);
    if (QGuiApplication::screens().size() < 2)
        QFAIL("this test needs a display with two screens");
    QCOMPARE(int(CDisplayDeviceList::Instance()->Devices().size()), QGuiApplication::screens().size());
}

namespace {

struct Shown {
    TestSurface surface;
    CDecodeSoftChannel port{0, EmptyCatalogue()};
    DDrawRander* render = nullptr;

    bool Start(QScreen* screen)
    {
        surface.setWindowFlag(Qt::FramelessWindowHint);
        surface.winId();
        surface.windowHandle()->setScreen(screen);
        surface.setGeometry(QRect(screen->geometry().topLeft() + QPoint(30, 40), QSize(200, 150)));
        surface.show();
        if (!QTest::qWaitForWindowExposed(&surface))
            return false;
        surface.Report();
        port.AddTarget(surface.Key());
        QCoreApplication::processEvents();
        CWndInfo* store = NewPlayer::Instance()->FindWindowInfo(port.TargetOf(surface.Key()));
        if (!store)
            return false;
        render = dynamic_cast<DDrawRander*>(store->Renderer());
        store->Release();
        return render != nullptr;
    }
    void Feed(const QColor& c)
    {
        const YuvFrame f = YuvFrame::Solid(352, 288, c);
        port.OnDecodedFrame(f.Bytes(), f.Size(), f.width, f.height);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

int DeviceOfScreen(QScreen* screen)
{
    for (const DisplayDeviceInfo& d : CDisplayDeviceList::Instance()->Devices())
        if (d.name == screen->name())
            return d.id;
    return 0;
}

} // namespace

void TestMediaScreens::windowOnSecondScreen()
{
    QScreen* second = QGuiApplication::screens().at(1);
    Shown shown;
    QVERIFY(shown.Start(second));
    QCOMPARE(shown.surface.windowHandle()->screen(), second);
    QVERIFY(DeviceOfScreen(second) != 0);
    QCOMPARE(shown.render->DeviceId(), DeviceOfScreen(second));
    QVERIFY(shown.render->DeviceId() != DeviceOfScreen(QGuiApplication::screens().at(0)));
    QCOMPARE(shown.render->MonitorOrigin(), second->geometry().topLeft());
    shown.Feed(Qt::green);
    QVERIFY(Near(shown.surface.Frame().pixel(100, 75), Qt::green, 8));
    // The window's rectangle is kept relative to the device's origin.
    QCOMPARE(shown.render->WindowRect().size(), QSize(200, 150));
    QCOMPARE(shown.render->WindowRect().topLeft(),
             shown.surface.mapToGlobal(QPoint(0, 0)) - second->geometry().topLeft());
}

void TestMediaScreens::screenChangeRebuildsSurfaces()
{
    QScreen* second = QGuiApplication::screens().at(1);
    Shown shown;
    QVERIFY(shown.Start(second));
    shown.Feed(Qt::red);
    const int inits = shown.render->InitCount();
    const int frames = shown.surface.NonNullFrames();

    // The screen reports a new mode (as it does when its resolution changes).
    emit second->geometryChanged(second->geometry());
    QCoreApplication::processEvents();
    shown.Feed(Qt::blue);
    // The surfaces were lost: this frame rebuilt them (and was dropped).
    QCOMPARE(shown.render->InitCount(), inits + 1);
    QCOMPARE(shown.render->DeviceId(), DeviceOfScreen(second));
    shown.Feed(Qt::blue);
    QCOMPARE(shown.render->InitCount(), inits + 1);
    QVERIFY(shown.surface.NonNullFrames() > frames);
    QVERIFY(Near(shown.surface.Frame().pixel(100, 75), Qt::blue, 8));
}

void TestMediaScreens::deviceByPosition()
{
    // Without a screen name the position decides; a window off every screen
    // gets the nearest.
    CDisplayDeviceList* list = CDisplayDeviceList::Instance();
    QScreen* first = QGuiApplication::screens().at(0);
    SurfaceWindowState state;
    state.client = QRect(first->geometry().topLeft() + QPoint(5, 5), QSize(50, 40));
    int id = 0;
    QPoint origin(-1, -1);
    QCOMPARE(list->FindDevice(state, &id, &origin), 0);
    QVERIFY(id != 0);
    state.client = QRect(QPoint(-5000, -5000), QSize(10, 10));
    QCOMPARE(list->FindDevice(state, &id, &origin), 0);
    QVERIFY(id != 0);
    state.screen = QGuiApplication::screens().at(1)->name();
    QCOMPARE(list->FindDevice(state, &id, &origin), 0);
    QCOMPARE(id, DeviceOfScreen(QGuiApplication::screens().at(1)));
    QCOMPARE(origin, QGuiApplication::screens().at(1)->geometry().topLeft());
}

QTEST_MAIN(TestMediaScreens)
#include "tst_media_screens.moc"
