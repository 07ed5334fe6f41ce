// Eight decode ports push frames from their own threads while another thread
// moves render targets between ports and the GUI thread deletes windows in
// the middle of the stream and makes new ones: no frame reaches a deleted
// window, nothing is painted during destruction, every store goes at the end.
// And windows that close just before the client stops: what the registry
// still has queued (its calls, a store a decoder thread let go last) is
// freed at the application's end, also at this process's own end. Meant for
// the thread sanitizer (and the leak check).
#include <QtTest>

#include <QApplication>
#include <QElapsedTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "media/DecodeChannel.h"
#include "media/DecodePortPool.h"
#include "media/MediaEnvironment.h"
#include "media/NewPlayer.h"
#include "media/RenderTarget.h"
#include "media/RenderWindow.h"
#include "platform/DisplaySurface.h"
#include "tests/media/MediaTestUtil.h"
#include "tests/media/TestSurface.h"

namespace {

// Two windows close their video just before the client stops, and the pool
// goes as at shut-down, with no event loop run in between. Window a opened
// and closed before the GUI thread took any of the registry's calls for it;
// window b ran, and the decoder thread that was drawing into it as it closed
// let its store go last (and ended).
void CloseJustBeforeTheEnd(TestSurface& a, TestSurface& b)
{
    for (TestSurface* s : {&a, &b}) {
        s->resize(64, 48);
        s->show();
    }
    MediaEnvironment env;
    env.catalogue = EmptyCatalogue();
    std::unique_ptr<CDecodePortPool> pool(new CDecodePortPool(env));
    QVERIFY(pool->Create(2));
    CDecodeSoftChannel* first = pool->GetPort(0);
    CDecodeSoftChannel* second = pool->GetPort(1);

    second->AddTarget(b.Key());
    QCoreApplication::processEvents();
    CWndInfo* drawing = NewPlayer::Instance()->FindWindowInfo(second->TargetOf(b.Key()));
    QVERIFY(drawing);
    QCOMPARE(drawing->State(), int(CWndInfo::PLAYING));
    second->RemoveTarget(b.Key());
    QCoreApplication::processEvents();
    QCOMPARE(NewPlayer::Instance()->StoreCount(), 0);
    std::thread([drawing] { drawing->Release(); }).join();

    first->AddTarget(a.Key());
    first->RemoveTarget(a.Key());
    pool.reset();
}

} // namespace

class TestMediaStress : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void portsTargetsAndWindowsChurn_data();
    void portsTargetsAndWindowsChurn();
    void queuedAtTheEndIsFreed();
};

void TestMediaStress::initTestCase()
{
    NewPlayer::Instance();
    QCOMPARE(CDisplayDeviceList::Instance()->Enumerate(), 0);
}

// The process ends right after two windows closed their video: what the
// registry still has queued must be freed by the application's end, or the
// leak check at the exit (address sanitizer) fails the test.
void TestMediaStress::cleanupTestCase()
{
    TestSurface a, b;
    CloseJustBeforeTheEnd(a, b);
}

void TestMediaStress::queuedAtTheEndIsFreed()
{
    TestSurface a, b;
    const long aHeld = a.Window()->Target().use_count();
    const long bHeld = b.Window()->Target().use_count();
    CloseJustBeforeTheEnd(a, b);
    if (QTest::currentTestFailed())
        return;
    // Still queued: the registry's calls for a (each holds a's target, which
    // holds a's side), and the deletion of b's store (which holds b's target).
    QVERIFY(a.Window()->Target().use_count() > aHeld);
    QVERIFY(b.Window()->Target().use_count() > bHeld);

    // What the application's end runs before Qt drops what is left queued.
    NewPlayer::Instance()->FreeQueued();
    QCOMPARE(NewPlayer::Instance()->StoresAwaitingDeletion(), 0);
    QCOMPARE(NewPlayer::Instance()->StoreCount(), 0);
    // Nothing of the registry is left to run; the surfaces take the picture
    // withdrawn when b's store went.
    QCoreApplication::processEvents();
    QCOMPARE(NewPlayer::Instance()->StoreCount(), 0);
    QCOMPARE(a.Window()->Target().use_count(), aHeld);
    QCOMPARE(b.Window()->Target().use_count(), bHeld);
}

void TestMediaStress::portsTargetsAndWindowsChurn_data()
{
    QTest::addColumn<QString>("caps");
    QTest::newRow("surface renderer") << "default";
    QTest::newRow("image renderer") << "nofourcc";
}

void TestMediaStress::portsTargetsAndWindowsChurn()
{
    QFETCH(QString, caps);
    SurfaceCaps limit;
    QVERIFY(SurfaceCaps::Parse(caps, &limit));
    CDisplayDeviceList::SetCapsLimit(limit);

    const int kPorts = 8;
    std::shared_ptr<CSdkManager> catalogue = EmptyCatalogue();
    std::vector<std::unique_ptr<CDecodeSoftChannel>> ports;
    for (int i = 0; i < kPorts; ++i)
        ports.emplace_back(new CDecodeSoftChannel(i, catalogue));

    std::vector<std::unique_ptr<TestSurface>> surfaces;
    std::mutex keysMutex;
    std::vector<uint32_t> keys;   // every key ever made, gone or not
    auto makeSurface = [&] {
        std::unique_ptr<TestSurface> s(new TestSurface);
        s->resize(64, 48);
        s->show();
        {
            std::lock_guard<std::mutex> lock(keysMutex);
            keys.push_back(s->Key());
        }
        surfaces.push_back(std::move(s));
    };
    for (int i = 0; i < 12; ++i)
        makeSurface();
    for (int i = 0; i < kPorts; ++i)
        ports[size_t(i)]->AddTarget(surfaces[size_t(i)]->Key());

    std::atomic<bool> stop{false};
    std::atomic<int> pushed{0};
    std::vector<std::thread> threads;
    const YuvFrame big = YuvFrame::Quadrants(64, 48);
    const YuvFrame small = YuvFrame::Quadrants(48, 32);
    for (int i = 0; i < kPorts; ++i) {
        threads.emplace_back([&, i] {
            int n = 0;
            while (!stop.load()) {
                const YuvFrame& f = (++n % 17 == 0) ? small : big;
                ports[size_t(i)]->OnDecodedFrame(f.Bytes(), f.Size(), f.width, f.height);
                ++pushed;
                std::this_thread::yield();
            }
        });
    }
    // A module thread moves targets between ports.
    threads.emplace_back([&] {
        std::mt19937 rng(7);
        while (!stop.load()) {
            uint32_t key;
            {
                std::lock_guard<std::mutex> lock(keysMutex);
                key = keys[rng() % keys.size()];
            }
            CDecodeSoftChannel& port = *ports[rng() % kPorts];
            switch (rng() % 4) {
            case 0:
            case 1: port.AddTarget(key); break;
            case 2: port.RemoveTarget(key); break;
            default: port.SetDrawRect(key, 0, 0, 32, 24, (rng() & 1) != 0); break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    // The GUI thread deletes windows mid-stream and makes new ones, a set
    // number of times, each once the ports have pushed more frames since the
    // last: as many deletions however slowly this thread is scheduled (the
    // time bound only ends a stall).
    const int kDeletions = 6;
    std::mt19937 rng(11);
    QElapsedTimer t;
    t.start();
    int deleted = 0;
    int mark = pushed.load();
    while (deleted < kDeletions && t.elapsed() < 60000) {
        QCoreApplication::processEvents();
        if (pushed.load() >= mark + 4 * kPorts) {
            surfaces.erase(surfaces.begin() + long(rng() % surfaces.size()));
            ++deleted;
            makeSurface();
            mark = pushed.load();
        }
    }
    stop = true;
    for (std::thread& th : threads)
        th.join();
    for (auto& port : ports)
        port->RemoveAllTargets();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    QVERIFY(pushed.load() > kPorts);
    QCOMPARE(deleted, kDeletions);
    int shown = 0;
    for (auto& s : surfaces)
        shown += s->FramesReceived();
    QVERIFY(shown > 0);
    QCOMPARE(TestSurface::framesToDead.load(), 0);
    QCOMPARE(TestSurface::paintedAfterDeath.load(), 0);
    QCOMPARE(NewPlayer::Instance()->StoreCount(), 0);
    ports.clear();
    surfaces.clear();
    CDisplayDeviceList::SetCapsLimit(SurfaceCaps::Default());
}

QTEST_MAIN(TestMediaStress)
#include "tst_media_stress.moc"
