// Load and save of a data.xml with 1,000 devices of 32 channels each (every
// channel a video-group member), against a bare TinyXML parse and print of
// the same file, measured in the same run. Prints medians and ratios.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <tinyxml.h>
#include <vector>

#include "core/XMLDeviceInfo.h"

namespace {

// 1,000 devices of 32 channels make 32,000 member records in the file.
const int kDevices = 1000;
const int kChannels = 32;
const int kRuns = 9;

// Drops debug messages and sends the rest to stderr, so the result table on stdout stays unbroken.
void Quiet(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(msg));
}

// Needs at least one value. With nine runs it returns v[4], a time really measured.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool BuildFile(const QByteArray& path)
{
    XMLDeviceInfo store;
    store.SetFullAttributes(true);
    // The file does not exist yet. Load is still needed, as it is the only call that gives the
    // store its path; Save takes none.
    store.Load(path);
    ORG_INFO root;
    qstrcpy(root.OrgName, "All");
    // The ID is read back from the record after the call, here as the parent of the areas and
    // likewise below for areas, video group and devices. Each parent must therefore be added
    // before its children.
    store.AddGroup(root);
    std::vector<int> areas;
    for (int a = 0; a < 20; ++a) {
        ORG_INFO g;
        g.OrgID = root.ID;
        qsnprintf(g.OrgName, sizeof(g.OrgName), "Area %d", a);
        store.AddGroup(g);
        areas.push_back(g.ID);
    }
    ORG_INFO video;
    video.OrgID = root.ID;
    video.OrgType = ORG_TYPE_VIDEO_GROUP;
    qstrcpy(video.OrgName, "All cameras");
    store.AddGroup(video);
    for (int i = 0; i < kDevices; ++i) {
        DEVICE_INFO d;
        // Deals the devices round the 20 areas, 50 to each: device 41 goes to areas[1].
        d.OrgID = areas[size_t(i) % areas.size()];
        d.Port = 34567;
        d.TotalChannel = kChannels;
        d.DigitChannel = kChannels;
        d.AlarmChannel = 4;
        d.DevFac = 1 + i % 5;
        d.DevType = 1;
        qsnprintf(d.Adress, sizeof(d.Adress), "10.%d.%d.%d", i / 65536, (i / 256) % 256, i % 256);
        qsnprintf(d.DevName, sizeof(d.DevName), "Recorder %04d", i);
        qsnprintf(d.MAC, sizeof(d.MAC), "00:1A:2B:%02X:%02X:%02X", i / 65536, (i / 256) % 256, i % 256);
        qstrcpy(d.UserName, "admin");
        qsnprintf(d.PassWord, sizeof(d.PassWord), "pw%06d", i);
        store.AddDevice(d);
        for (int c = 0; c < kChannels; ++c)
            store.AddVideoChannel(Video_Channel{uint32_t(d.ID), uint32_t(video.ID), uint32_t(c)});
    }
    return store.Save() == XML_OK;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(Quiet);
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("data.xml")).toUtf8();
    const QByteArray copy = dir.filePath(QStringLiteral("bare.xml")).toUtf8();
    if (!BuildFile(path)) {
        std::fprintf(stderr, "cannot build the test file\n");
        return 1;
    }
    std::printf("data.xml: %d devices x %d channels, %lld bytes\n", kDevices, kChannels,
                static_cast<long long>(QFile(QString::fromUtf8(path)).size()));

    std::vector<double> bareLoad, bareSave, storeLoad, storeSave;
    // Takes in a value from every record read and is printed at the end, so the compiler cannot
    // drop the reading loops.
    long checksum = 0;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        // Bare TinyXML: parse, and print to a file.
        {
            // The block frees the document before the store's turn, and after both times are
            // taken, so its clean-up counts for neither side.
            TiXmlDocument doc;
            t.start();
            doc.LoadFile(path.constData(), TIXML_ENCODING_UTF8);
            bareLoad.push_back(t.nsecsElapsed() / 1e6);
            checksum += doc.Error() ? -1 : 1;
            t.start();
            // Goes to a second file, so data.xml stays the input for both sides. The store's own
            // save does rewrite data.xml, and the next run parses that result.
            doc.SaveFile(copy.constData());
            bareSave.push_back(t.nsecsElapsed() / 1e6);
        }
        // The store: load, read every device and member as loading after
        // login does; then an atomic save of the whole file.
        {
            // A new store for each run, so no load finds records left by the one before.
            XMLDeviceInfo store;
            store.SetFullAttributes(true);
            t.start();
            store.Load(path);
            DEVICE_INFO d;
            // First and Next return 0 as long as they deliver a record; any other value ends the
            // walk. Both walks count towards the store's load time, which the bare parse has no
            // match for.
            for (int r = store.FirstDevice(d); r == 0; r = store.NextDevice(d))
                checksum += d.ID;
            Video_Channel vc;
            for (int r = store.FirstVideoChannel(vc); r == 0; r = store.NextVideoChannel(vc))
                checksum += vc.ChannelNo;
            storeLoad.push_back(t.nsecsElapsed() / 1e6);
            // Restarted so that the save time leaves out the load and the walks.
            t.start();
            const int r = store.Save();
            storeSave.push_back(t.nsecsElapsed() / 1e6);
            checksum += r;
        }
    }
    const double bl = Median(bareLoad), bs = Median(bareSave);
    const double sl = Median(storeLoad), ss = Median(storeSave);
    std::printf("median of %d runs (ms)        store    bare TinyXML   ratio   target\n", kRuns);
    // The ratio is store over bare, so 30 ms against 20 ms prints 1.50x. The targets are only
    // printed; the exit code does not depend on them.
    std::printf("load (parse + read records) %8.2f   %8.2f      %5.2fx   <= 1.5x\n", sl, bl, sl / bl);
    std::printf("save (print + atomic write) %8.2f   %8.2f      %5.2fx   <= 2.0x\n", ss, bs, ss / bs);
    std::printf("(checksum %ld)\n", checksum);
    return 0;
}
