// The program tree the build lays out: the catalogue it writes loads the real
// adapter and player through the loader; the adapter is initialised with the
// P2P settings of the data store (a port-mapped login through the simulator's
// directory only works with them), and a live stream of a simulated camera is
// decoded by the player.
#include <QtTest>

#include <QDir>

#include <atomic>
#include <cstring>

#include "tests/devsim/DevsimProcess.h"
#include "device/SdkManager.h"

void StoreSetP2P(const QString& address, int port, const QString& user, const QString& password,
                 int type);

namespace {

const QByteArray kScenario = R"({
  "address": "127.0.0.1", "controlPort": 0, "directoryPort": 0,
  "directoryUser": "relay-user", "directoryPassword": "relay-s3cret",
  "devices": [
    {"id": "cam", "kind": "ravn", "name": "Gate", "port": 0, "user": "admin", "password": "pw",
     "cloudId": "RVCAT0001", "deviceType": "ipc", "channels": 1,
     "streams": {"main": {"width": 352, "height": 288, "fps": 25},
                 "sub": {"width": 176, "height": 144, "fps": 25}}}
  ]
})";

struct Live {
    CPlaySdkInterface* player = nullptr;
    std::atomic<int> pieces{0};
    std::atomic<int> frames{0};
    std::atomic<int> width{0};
};

void OnStream(int32_t, int32_t kind, const char* data, int32_t length, void* user)
{
    Live* live = static_cast<Live*>(user);
    ++live->pieces;
    live->player->InputData(0, data, length, kind);
}

void OnFrame(int32_t, const char*, int32_t size, int32_t width, int32_t height, int32_t, int32_t,
             void* user)
{
    Live* live = static_cast<Live*>(user);
    if (size == width * height * 3 / 2) {
        live->width = width;
        ++live->frames;
    }
}

} // namespace

class TestCatalogueDist : public QObject
{
    Q_OBJECT
private slots:
    void loadsRealAdapterAndPlayer();
};

void TestCatalogueDist::loadsRealAdapterAndPlayer()
{
    QVERIFY2(CATALOGUE_HAS_RAVNSDK, "the build has no RavnSDK adapter");
    QVERIFY2(CATALOGUE_HAS_PLAYER, "the build has no player library");
    DevsimProcess sim;
    QVERIFY2(sim.start(kScenario), sim.stderrText().constData());
    StoreSetP2P(QStringLiteral("127.0.0.1"), sim.port("directory"), QStringLiteral("relay-user"),
                QStringLiteral("relay-s3cret"), 3);

    const QString bin = QDir(QStringLiteral(VANTOR_DIST_DIR "/bin")).absolutePath();
    CSdkManager manager([bin] { return bin; });
    QVERIFY2(manager.Problems().isEmpty(), qPrintable(manager.Problems().join('\n')));
    QVERIFY(manager.AllEntriesTaken());
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
    manager.LoadAll();
    QVERIFY2(manager.Problems().isEmpty(), qPrintable(manager.Problems().join('\n')));
    QCOMPARE(QDir::currentPath(), bin);

    CNetSdkInterface* ravn = manager.GetNetSdk(0);
    QVERIFY(ravn);
    QVERIFY(ravn->IsInitialised());
    CPlaySdkInterface* player = manager.PlayerOfMaker(0);
    QVERIFY(player);
    QCOMPARE(player, manager.GetPlaySdk(0));

    // A port-mapped login goes through the P2P server the adapter was given.
    DeviceInfoRecord info;
    std::memset(&info, 0, sizeof(info));
    const int32_t mapped = ravn->LoginDevice("RVCAT0001", 0, "admin", "pw", &info, 3);
    QVERIFY(mapped != 0);
    QCOMPARE(info.channels, 1);
    ravn->Logout(mapped);

    // A direct login and one live stream, decoded by the player.
    std::memset(&info, 0, sizeof(info));
    const int32_t login = ravn->LoginDevice("127.0.0.1", sim.devicePort("cam"), "admin", "pw", &info, 0);
    QVERIFY(login != 0);
    Live live;
    live.player = player;
    QVERIFY(player->OpenStreamEx(0, 7680000, 0, &OnFrame, 1, &live));
    QVERIFY(player->StartPlay(0, 0));
    int32_t error = 0;
    const int32_t stream = ravn->StartRealPlay(login, 0, 2, 0, &OnStream, &live, &error);
    QVERIFY(stream != 0);
    QTRY_VERIFY_WITH_TIMEOUT(live.frames >= 5, 15000);
    QCOMPARE(live.width.load(), 176);
    QVERIFY(ravn->StopRealPlay(stream, login, 0));
    QVERIFY(player->StopPlay(0));
    QVERIFY(player->CloseStream(0));
    ravn->Logout(login);
    QVERIFY(sim.stop());
}

QTEST_GUILESS_MAIN(TestCatalogueDist)
#include "tst_catalogue_dist.moc"
