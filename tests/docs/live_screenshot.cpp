// Makes the README's picture of the live view:
//   live_screenshot <PNG file>
// on the display in $DISPLAY (scripts/screenshot gives it a virtual one).
// devsim plays the devices of the shipped scenario; the real client, from a
// program tree of its own, logs in by itself and its saved live view opens
// one channel of each device in the four windows of a 2 x 2 layout. The main
// window is grabbed once every window has been handed fresh frames and two
// grabs apart differ; otherwise nothing is written and the exit code is 1.

#include "tests/common/ProgramTree.h"
#include "tests/common/WaitUntil.h"
#include "tests/common/XwdImage.h"
#include "standins/devsim/Scenario.h"

// ClientProcess.h uses these without including them.
#include <QRegularExpression>
#include <QSize>

#include "tests/e2e/ClientProcess.h"

#include <QCoreApplication>
#include <QImage>
#include <QSet>

#include <json/json.h>

#include <cstdio>
#include <map>
#include <sstream>

namespace {

const char kTitle[] = "Vantor3";
const int kWindows = 4;

// "<window> <frames presented> <frames delivered>" per open window, written
// by the live page each second to the file named by VANTOR_FRAME_STATS.
std::map<int, qulonglong> Presented(const QString& path)
{
    std::map<int, qulonglong> out;
    for (const QByteArray& line : TestTree::ProgramTree::ReadFile(path).split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 3)
            out[parts[0].toInt()] = parts[1].toULongLong();
    }
    return out;
}

int Colours(const QImage& img)
{
    QSet<QRgb> seen;
    for (int y = 0; y < img.height(); y += 4)
        for (int x = 0; x < img.width(); x += 4)
            seen.insert(img.pixel(x, y));
    return seen.size();
}

int Fail(const char* what, E2e::Client* client = nullptr)
{
    std::fprintf(stderr, "live_screenshot: %s\n", what);
    if (client)
        std::fprintf(stderr, "%s\n", client->Stderr().right(3000).constData());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: live_screenshot <PNG file>\n");
        return 2;
    }
    const QString target = QString::fromLocal8Bit(argv[1]);
    if (qEnvironmentVariable("DISPLAY").isEmpty())
        return Fail("no display (scripts/screenshot runs this on a virtual one)");
    if (E2e::Run("xdotool", {"version"}).isEmpty())
        return Fail("xdotool is needed (scripts/setup installs it)");

    const QByteArray scenarioText =
        TestTree::ProgramTree::ReadFile(QStringLiteral(VANTOR_DIST_DIR "/bin/devsim-scenario.json"));
    Json::Value scenario;
    Json::CharReaderBuilder reader;
    std::string errors;
    std::istringstream in(scenarioText.toStdString());
    if (!Json::parseFromStream(reader, in, &scenario, &errors) || !scenario["devices"].isArray()
        || scenario["devices"].size() < kWindows)
        return Fail("cannot read the scenario beside devsim");
    DevsimProcess sim;
    if (!sim.start(scenarioText))
        return Fail("devsim did not start");

    // The scenario's devices in the administrator's catalogue (ids from 10
    // on) and channel 1 of each of the first four in the saved live view.
    TestTree::Profile profile = E2e::AutoLoginProfile(QStringLiteral("screenshot1"), kTitle);
    profile.recoverPreview = true;
    QStringList ids;
    for (const Json::Value& d : scenario["devices"]) {
        TestTree::Device device;
        const std::string id = d["id"].asString();
        ids << QString::fromStdString(id);
        device.name = QString::fromStdString(d.get("name", id).asString());
        device.port = sim.devicePort(QString::fromStdString(id));
        device.user = QString::fromStdString(d.get("user", "admin").asString());
        device.password = QString::fromStdString(d.get("password", "").asString());
        device.channels = d.get("channels", 1).asInt() + d.get("ipChannels", 0).asInt();
        device.alarmInputs = d.get("alarmInputs", 0).asInt();
        device.deviceType = devsim::CatalogueDeviceType(d.get("deviceType", "ipc").asString());
        profile.devices << device;
    }
    profile.previewScreens = kWindows;
    for (int w = 0; w < kWindows; ++w)
        profile.previewWindows << TestTree::PreviewWindow{w, 10 + w, 0, 1, 1};
    TestTree::ProgramTree tree;
    if (!tree.Create(profile, true))
        return Fail("cannot lay out the program tree");

    const QString stats = tree.Root() + QStringLiteral("/frames.txt");
    E2e::Client client;
    if (!client.Start(tree.Program(), {}, tree.Root() + QStringLiteral("/tips.log"),
                      {QStringLiteral("VANTOR_FRAME_STATS=") + stats}))
        return Fail("the client did not start", &client);
    const QString window = E2e::FindWindow(kTitle, 60000, QSize(800, 600));
    if (window.isEmpty())
        return Fail("the main window did not show", &client);

    // Every device streams, then every window has been handed 50 more frames
    // than when it first had some.
    const bool streaming = WaitUntil([&] {
        for (int w = 0; w < kWindows; ++w)
            if (E2e::Streams(sim, ids[w].toUtf8().constData()) < 1)
                return false;
        return true;
    }, 60000);
    if (!streaming)
        return Fail("the saved live view did not open four streams", &client);
    std::map<int, qulonglong> first;
    const bool playing = WaitUntil([&] {
        const std::map<int, qulonglong> now = Presented(stats);
        for (int w = 0; w < kWindows; ++w) {
            auto it = now.find(w);
            if (it == now.end() || it->second == 0)
                return false;
            if (!first.count(w))
                first[w] = it->second;
            if (it->second < first[w] + 50)
                return false;
        }
        return true;
    }, 60000);
    if (!playing)
        return Fail("the four windows were not handed frames", &client);

    const QRect frame = E2e::WindowGeometry(window);
    QImage a, b;
    const bool moving = WaitUntil([&] {
        a = Xwd::Grab().copy(frame);
        QTest::qWait(500);
        b = Xwd::Grab().copy(frame);
        return !a.isNull() && !b.isNull() && a != b && Colours(b) > 40;
    }, 30000);
    client.Terminate();
    client.WaitEnd(30000);
    sim.stop();
    if (!moving)
        return Fail("the picture did not move");
    if (!b.save(target, "PNG", 0))
        return Fail("cannot write the picture");
    std::printf("live_screenshot: %s (%dx%d)\n", qPrintable(target), b.width(), b.height());
    return 0;
}
