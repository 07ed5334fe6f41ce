// Eight decode ports push frames from their own threads while another thread
// moves render targets between ports and the GUI thread deletes windows in
// the middle of the stream and makes new ones: no frame reaches a deleted
// window, nothing is painted during destruction, every store goes at the end.
// Meant for the thread sanitizer.
#include <QtTest>

#include <QApplication>
#include <QElapsedTimer>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "media/DecodeChannel.h"
#include "media/NewPlayer.h"
#include "platform/DisplaySurface.h"
#include "tests/media/MediaTestUtil.h"
#include "tests/media/TestSurface.h"

class TestMediaStress : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void portsTargetsAndWindowsChurn_data();
    void portsTargetsAndWindowsChurn();
};

void TestMediaStress::initTestCase()
{
    NewPlayer::Instance();
    QCOMPARE(CDisplayDeviceList::Instance()->Enumerate(), 0);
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

    // The GUI thread deletes windows mid-stream and makes new ones.
    std::mt19937 rng(11);
    QElapsedTimer t;
    t.start();
    int deleted = 0;
    while (t.elapsed() < 1500) {
        QCoreApplication::processEvents();
        if (t.elapsed() > (deleted + 1) * 60 && surfaces.size() > 2) {
            surfaces.erase(surfaces.begin() + long(rng() % surfaces.size()));
            ++deleted;
            makeSurface();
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
    QVERIFY(deleted > 5);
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
