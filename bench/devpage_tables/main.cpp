// The device page's tables at size: 5,000 managed devices in 50 nested groups
// (the top group chosen, so every group's rows are gathered depth first) and
// 500 search rows, each checked against the managed devices; against a bare
// QTableWidget fill of the same texts in the same run. Runs offscreen by
// itself. Prints the medians; the last line is the verdict.
#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/InitLanguage.h"
#include "core/XMLDeviceInfo.h"
#include "pages/devices/DeviceAddPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kGroups = 50;
constexpr int kDevices = 5000;
constexpr int kFound = 500;
constexpr int kRuns = 9;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

QStringList Texts(const QTableWidget* t)
{
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r)
        for (int c = 0; c < t->columnCount(); ++c)
            out << (t->item(r, c) ? t->item(r, c)->text() : QString());
    return out;
}

// The reference: the same rows as plain items, refilled into tables that
// held them before (as the page refills its own).
double BareFill(QTableWidget& a, QTableWidget& b, const QStringList& managed, const QStringList& found)
{
    QElapsedTimer t;
    t.start();
    a.clearContents();
    a.setRowCount(0);
    a.setRowCount(managed.size() / 7);
    for (int i = 0; i < managed.size(); ++i) {
        auto* item = new QTableWidgetItem(managed[i]);
        if (i % 7 == 0)
            item->setData(5, QVariant(qint64(i)));
        a.setItem(i / 7, i % 7, item);
    }
    b.clearContents();
    b.setRowCount(0);
    b.setRowCount(found.size() / 7);
    for (int i = 0; i < found.size(); ++i) {
        auto* item = new QTableWidgetItem(found[i]);
        if (i % 7 == 0)
            item->setCheckState(Qt::Unchecked);
        b.setItem(i / 7, i % 7, item);
    }
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(Quiet);
    QApplication app(argc, argv);
    QTemporaryDir dir;
    CAppContext::SetApplicationFolder(QStringLiteral(VANTOR_DIST_DIR "/bin"));
    CAppContext::Instance();
    CInitLanguage::Instance()->Init(QStringLiteral(VANTOR_DIST_DIR "/bin"));
    CDataManager* store = CDataManager::Instance();
    store->SetProgramFolder(QStringLiteral(VANTOR_DIST_DIR "/bin"));
    const QString path = dir.filePath(QStringLiteral("data.xml"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"1\" />\n");
    f.close();
    store->SetUserFolder(dir.path());
    store->DataFile()->Load(path.toUtf8());
    for (int maker : {0, 4, 10}) {
        DeviceFactoryInfo info;
        info.Maker = maker;
        DEVICE_INFO::SetText(info.Info, sizeof info.Info, maker == 0 ? "Dev.Ravn" : "Maker");
        store->SetDeviceFactory(maker, info);
    }
    // 50 groups: the top one, each further group below one of the earlier
    // ones (a tree three to five levels deep).
    std::vector<int> groups;
    for (int g = 0; g < kGroups; ++g) {
        ORG_INFO org;
        org.ID = g == 0 ? 1 : 0;
        org.OrgID = g == 0 ? 1 : groups[size_t((g - 1) / 3)];
        DEVICE_INFO::SetText(org.OrgName, qPrintable(QStringLiteral("Group %1").arg(g)));
        groups.push_back(store->AddGroup(org));
    }
    for (int i = 0; i < kDevices; ++i) {
        DEVICE_INFO d;
        DEVICE_INFO::SetText(d.DevName, qPrintable(QStringLiteral("Camera %1").arg(i)));
        DEVICE_INFO::SetText(d.Adress, qPrintable(QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg(i / 256 % 256).arg(i % 256)));
        DEVICE_INFO::SetText(d.MAC, qPrintable(QStringLiteral("00:11:22:33:%1:%2").arg(i / 256, 2, 16, QLatin1Char('0')).arg(i % 256, 2, 16, QLatin1Char('0'))));
        d.Port = 34567;
        d.OrgID = groups[size_t(i % kGroups)];
        d.DevFac = i % 3 == 0 ? 4 : 0;
        d.DevType = 1 + i % 5;
        store->AddDevice(d);
    }
    // 500 found devices, every fifth of them managed already.
    for (int i = 0; i < kFound; ++i) {
        SearchResultRecord r;
        std::memset(&r, 0, sizeof r);
        const int n = i % 5 == 0 ? i : 10000 + i;
        std::snprintf(r.address, sizeof r.address, "10.%d.%d.%d", n / 65536, n / 256 % 256, n % 256);
        std::snprintf(r.mac, sizeof r.mac, "00:AA:00:00:%02x:%02x", i / 256, i % 256);
        r.port = 34567;
        r.deviceKind = 2;
        r.adapterType = i % 2 == 0 ? 0 : 10;
        store->AddSearchResult(r);
    }

    CDeviceAddPage page;
    std::vector<double> pageMs, bareMs;
    QStringList managed, found;
    QTableWidget bareManaged(0, 7), bareFound(0, 7);
    // Page and reference runs take turns, so a busy machine slows both alike.
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        page.slot_selOrg(1);
        page.RefreshSearchTable(-1);
        pageMs.push_back(t.nsecsElapsed() / 1e6);
        if (run == 0) {
            managed = Texts(page.DeviceTable());
            found = Texts(page.SearchTable());
        }
        bareMs.push_back(BareFill(bareManaged, bareFound, managed, found));
    }
    const int rows = page.DeviceTable()->rowCount(), foundRows = page.SearchTable()->rowCount();
    const double ratio = Median(pageMs) / Median(bareMs);
    // The services go first: what they say at their end stays above the verdict.
    CDataManager::DestroyInstance();
    CAppContext::Release();
    std::fflush(stdout);
    std::printf("managed rows: %d in %d groups (top chosen); search rows: %d (%d managed)\n", rows, kGroups, foundRows,
                kFound / 5);
    std::printf("device page (group rows + search rows checked): median %.1f ms over %d runs\n", Median(pageMs), kRuns);
    std::printf("bare QTableWidget fill of the same texts: median %.1f ms\n", Median(bareMs));
    if (rows != kDevices || foundRows != kFound) {
        std::printf("devpage_tables ratio=%.2f (target <= 3) FAILED: wrong row counts\n", ratio);
        return 1;
    }
    std::printf("devpage_tables ratio=%.2f (target <= 3)\n", ratio);
    return 0;
}
