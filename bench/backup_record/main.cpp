// The backup program's cost of recording: devsim serves a recorder with 16
// D1 channels (main stream 704x576, 25 frames a second); Larder3 (from a
// program tree of its own, timed recording of all 16 the whole day) records
// them for 20 s into its framed files. Reference in the same run: a bare
// client on the simulator's own client library (simlink) that opens the same
// 16 streams and writes every unit to a file of its stream. Each side's CPU
// (/proc/<pid>/stat) over the window, per stream; median of three runs.
//
//   bench_backup_record [--seconds S] [--runs N]
//
// The last line is "ratio: <Larder3 CPU per stream / bare> (target <= 1.5)".
#include "core/BackupControl.h"
#include "standins/simlink/SimLink.h"
#include "tests/common/ProgramTree.h"
#include "tests/e2e/ClientProcess.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kStreams = 16;
// The recorder's ID inside the program tree. The device entry and the DevID of each planned
// channel both take it, so the plan points at the device that WriteTree adds.
constexpr int kNvr = 10;
constexpr double kTarget = 1.5;

// Port 0 leaves the choice of a port to the simulator, so main asks for the real one with
// devicePort("nvr1") after the start; that name must stay equal to the id given here. The password
// must match the one in WriteTree and in RunBare's login.
QByteArray Scenario()
{
    return QStringLiteral(R"({"address": "127.0.0.1", "keepAliveTimeoutMs": 30000, "devices": [
  {"id": "nvr1", "kind": "ravn", "name": "Recorder", "port": 0, "user": "admin", "password": "admin",
   "deviceType": "nvr", "channels": 0, "ipChannels": %1,
   "streams": {"main": {"width": 704, "height": 576, "fps": 25}, "sub": {"width": 352, "height": 288, "fps": 25}}}]})")
        .arg(kStreams)
        .toUtf8();
}

// CPU seconds, user plus system, that the process has used since it started, or -1 when its stat
// file cannot be opened or is too short. The value is a running total, so callers take two
// readings and subtract.
double ProcessCpu(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    // The command name stands in brackets and may itself hold spaces or a ')', so the split starts
    // two characters after the last ')'. Index 0 is then the process state, and 11 and 12 are user
    // and system time in clock ticks: at 100 ticks a second, 250 and 50 make 3.0 s.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

using E2e::FolderBytes;

// Sorts its own copy, so the caller's order stays. An even count gives the upper of the two middle
// values (the third of four), and an empty list gives 0, which main's ratio line allows for.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The bare client: logs in, opens the streams, writes every unit to its
// stream's file; runs warmup + seconds, then prints its CPU over the
// seconds after the warm-up.
int RunBare(quint16 port, int warmup, int seconds, const QString& folder)
{
    // Units arrive while this thread sleeps, so the callback runs on another one. The mutex guards
    // the file map; the byte count is atomic because it is read below without the lock. All three
    // are declared before the link, so they outlive it on every return.
    std::mutex mu;
    std::map<uint32_t, FILE*> files;
    std::atomic<uint64_t> bytes{0};
    simlink::Link link;
    simlink::Link::Callbacks cb;
    cb.onMedia = [&](const simlink::MediaView& m) {
        std::lock_guard<std::mutex> l(mu);
        // The lookup makes a null entry for a stream not seen before, and its file is opened at
        // the first unit. If that fails, the entry stays null and the next unit tries again. Only
        // units written in full are counted.
        FILE*& f = files[m.stream];
        if (!f)
            f = std::fopen(qPrintable(QStringLiteral("%1/stream%2.h264").arg(folder).arg(m.stream)), "wb");
        if (f && std::fwrite(m.data, 1, m.length, f) == m.length)
            bytes += m.length;
    };
    if (!link.open("127.0.0.1", port, 2000, cb, 1000, 0))
        return 1;
    Json::Value login;
    login["op"] = "login";
    login["user"] = "admin";
    login["password"] = "admin";
    if (link.request(login, nullptr, 5000) != 0)
        return 1;
    // Any channel that cannot be opened ends the client before it prints its result line, and main
    // then stops as well, so a figure never stands for fewer than 16 opened streams.
    for (int ch = 0; ch < kStreams; ++ch) {
        Json::Value o;
        o["op"] = "live.open";
        o["channel"] = ch;
        o["sub"] = false;
        if (link.request(o, nullptr, 30000) != 0)
            return 1;
    }
    // Login, opening the streams and the first seconds of media fall before the first reading and
    // are not counted.
    QThread::sleep(unsigned(warmup));
    const double c0 = ProcessCpu(getpid());
    const uint64_t b0 = bytes;
    QThread::sleep(unsigned(seconds));
    const double c1 = ProcessCpu(getpid());
    // main splits this line at its spaces and reads words 1 and 3, so the format and that parsing
    // must change together.
    std::printf("cpu %.3f bytes %llu\n", c1 - c0, static_cast<unsigned long long>(bytes - b0));
    std::fflush(stdout);
    // The callback writes to these files, so the link is closed before they are.
    link.close();
    std::lock_guard<std::mutex> l(mu);
    for (auto& f : files)
        if (f.second)
            std::fclose(f.second);
    return 0;
}

bool WriteTree(TestTree::ProgramTree& tree, quint16 port, const QString& records)
{
    TestTree::Profile p;
    p.users[0].password = QStringLiteral("benchPw1");
    TestTree::Device d;
    d.id = kNvr;
    d.name = QStringLiteral("Recorder");
    d.port = port;
    d.password = QStringLiteral("admin");
    d.channels = kStreams;
    d.deviceType = 4;
    p.devices << d;
    p.userSettings.insert("Storage/BackupRecordPath", records);
    QByteArray plan = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<BackupManager><Maininfo PacketTime=\"15\" /><ChannelS>";
    for (int ch = 0; ch < kStreams; ++ch)
        plan += QStringLiteral("<Channel DevID=\"%1\" ChannelNo=\"%2\" Name=\"Channel%2\" channeltype=\"2\" />")
                    .arg(kNvr)
                    .arg(ch)
                    .toUtf8();
    p.backupPlan = plan + "</ChannelS></BackupManager>\n";
    QByteArray weeks = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<BackupManager><Weeks>";
    // All seven days get one period from 0 to 86400 s (24 x 3600), so the timed recording is due
    // whenever the benchmark is started.
    for (int day = 0; day < 7; ++day)
        weeks += "<Week WeekNo=\"" + QByteArray::number(day) + "\"><Period Status=\"2\" StartTime=\"0\" EndTime=\"86400\" /></Week>";
    p.backupPeriods = weeks + "</Weeks></BackupManager>\n";
    return tree.Create(p, true);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // main starts this same program again as the bare client. The six arguments are the program
    // path, --bare, port, warm-up, seconds and folder, in the order of the bare.start call below.
    if (args.size() == 6 && args[1] == "--bare")
        return RunBare(quint16(args[2].toUInt()), args[3].toInt(), args[4].toInt(), args[5]);
    int seconds = 20, runs = 3;
    // The loop ends one short of the last argument, so args[i + 1] exists; an option without a
    // value after it is ignored.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--seconds")
            seconds = args[i + 1].toInt();
        if (args[i] == "--runs")
            runs = args[i + 1].toInt();
    }
    const int warmup = 5;
    std::vector<double> larderCpu, bareCpu;
    for (int run = 0; run < runs; ++run) {
        // Each run gets a simulator of its own, and both clients of that run are served by it, one
        // after the other.
        DevsimProcess sim;
        if (!sim.start(Scenario())) {
            std::fprintf(stderr, "devsim did not start\n");
            return 1;
        }
        const quint16 port = sim.devicePort("nvr1");

        // Larder3.
        TestTree::ProgramTree tree;
        const QString records = tree.Root() + "/records";
        if (!WriteTree(tree, port, records)) {
            std::fprintf(stderr, "the program tree cannot be made\n");
            return 1;
        }
        QProcess larder;
        larder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        larder.start(tree.Bin() + "/Larder3", {"admin", "TimeRecord"});
        if (!larder.waitForStarted(10000))
            return 1;
        const QByteArray token = BackupControl::NewToken();
        larder.write(token + '\n');
        larder.waitForBytesWritten(5000);
        larder.closeWriteChannel();
        QElapsedTimer wait;
        wait.start();
        // Start-up takes a varying time, so the warm-up is counted from the first recorded bytes,
        // waited for at most 60 s.
        while (FolderBytes(records) == 0 && wait.elapsed() < 60000)
            QThread::msleep(200);
        QThread::sleep(unsigned(warmup));
        const double l0 = ProcessCpu(larder.processId());
        const qint64 lb0 = FolderBytes(records);
        QThread::sleep(unsigned(seconds));
        // Read before terminate, because the process's /proc entry goes away with it.
        const double l1 = ProcessCpu(larder.processId());
        const qint64 lb1 = FolderBytes(records);
        larder.terminate();
        larder.waitForFinished(15000);
        // CPU seconds per second and stream: 3.2 s of CPU over 20 s and 16 streams is 0.01,
        // printed as 1.00% of a core.
        const double larderPerStream = (l1 - l0) / seconds / kStreams;

        // The bare client, as a process of its own.
        QTemporaryDir bareDir;
        QProcess bare;
        bare.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bare.start(QCoreApplication::applicationFilePath(),
                   {"--bare", QString::number(port), QString::number(warmup), QString::number(seconds), bareDir.path()});
        // Warm-up and window plus 60 s for login and opening the streams: 85 s with the defaults.
        if (!bare.waitForFinished((warmup + seconds + 60) * 1000))
            return 1;
        const QList<QByteArray> out = bare.readAllStandardOutput().trimmed().split(' ');
        if (out.size() < 4 || out[0] != "cpu")
            return 1;
        const double barePerStream = out[1].toDouble() / seconds / kStreams;
        std::printf("run %d: Larder3 %.2f%% of a core per stream (%.2f MB/s written), bare client %.2f%% (%.2f MB/s)\n",
                    run + 1, larderPerStream * 100, double(lb1 - lb0) / 1e6 / seconds, barePerStream * 100,
                    out[3].toDouble() / 1e6 / seconds);
        larderCpu.push_back(larderPerStream);
        bareCpu.push_back(barePerStream);
    }
    // Each side's median is taken by itself, so the two may come from different runs.
    const double l = Median(larderCpu), b = Median(bareCpu);
    std::printf("backup_record: %d D1 streams, %d s, median of %d runs: Larder3 %.3f%%, bare %.3f%% of a core per stream\n",
                kStreams, seconds, runs, l * 100, b * 100);
    std::printf("ratio: %.2f (target <= %.1f)\n", b > 0 ? l / b : 0.0, kTarget);
    return 0;
}
