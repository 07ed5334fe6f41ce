// 20,000 notices of the state hub through the notice window's and the notice
// bar's insert slots (the first half while the window is hidden, the second
// on its motion tab; the list trims run as they come), each written to a
// temporary alarm log, against the same rows written by LogDb::InsertAlarm
// alone, in the same run. Median of 3 runs of each; both rates; the last
// line is the verdict. Offscreen unless QT_QPA_PLATFORM is set.

#include "core/AppContext.h"
#include "core/LogDb.h"
#include "pages/alarms/AlarmNoticeBar.h"
#include "pages/alarms/AlarmNoticeWidget.h"
#include "pages/alarms/AlarmPagePorts.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const int kNotices = 20000;
const int kRuns = 3;

// A log in a fresh program folder of its own.
struct TempLog {
    QTemporaryDir dir;
    std::unique_ptr<LogDb> db;
    explicit TempLog(const QString& name)
    {
        QDir(dir.path()).mkpath(QStringLiteral("bin"));
        QDir(dir.path()).mkpath(QStringLiteral("User"));
        db.reset(new LogDb(name));
        LogDbHooks hooks;
        hooks.userName = [] { return QStringLiteral("admin"); };
        db->SetHooks(hooks);
        db->SetProgramDir(dir.path() + QStringLiteral("/bin"));
        db->SetPurgeTickMs(1000000);
        db->Open();
        db->CreateTables();
    }
    ~TempLog()
    {
        db->Close();
    }
};

int64_t Base()
{
    return QDateTime::currentSecsSinceEpoch();
}

double Direct(int run)
{
    TempLog log(QStringLiteral("direct%1").arg(run));
    const int64_t base = Base();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kNotices; ++i) {
        AlarmNotice n;
        n.device = 10 + i % 4;
        n.channel = uint8_t(i % 8);
        n.alarmType = uint8_t(i % 4);
        n.time = base + i / 100;
        log.db->InsertAlarm(n);
    }
    return t.nsecsElapsed() / 1e9;
}

double ThroughWindow(int run)
{
    TempLog log(QStringLiteral("window%1").arg(run));
    LogDb* db = log.db.get();
    AlarmPagePorts ports;
    ports.logDb = [db] { return db; };
    ports.ask = [](const QString&, const QString&, bool, int) { return 1; };
    AlarmPages::InstallPorts(ports);
    CAlarmNoticeWidget dialog;
    CAlarmNoticeBar bar;
    CAppContext* hub = CAppContext::Instance();
    const int64_t base = Base();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kNotices; ++i) {
        if (i == kNotices / 2) {
            dialog.show();
            dialog.slot_ChangeBtnSelect(0);
        }
        const int id = hub->PostAlarmNotice(10 + i % 4, i % 8, i % 4, base + i / 100, true);
        dialog.slot_InsertOneAlarmToTalbe(id);
        bar.slot_InsertOneAlarmToTalbe(id);
        if (i % 500 == 0)
            QCoreApplication::processEvents();
    }
    dialog.WaitTrim(60000);
    QCoreApplication::processEvents();
    const double secs = t.nsecsElapsed() / 1e9;
    dialog.hide();
    AlarmPages::InstallPorts(AlarmPagePorts());
    return secs;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CAppContext::SetApplicationFolder(QStringLiteral(VANTOR_DIST_DIR "/bin"));
    CAppContext::Instance();
    std::vector<double> direct, window;
    for (int run = 0; run < kRuns; ++run) {
        direct.push_back(Direct(run));
        window.push_back(ThroughWindow(run));
    }
    const double d = kNotices / Median(direct);
    const double w = kNotices / Median(window);
    std::printf("notices: %d per run, %d runs (median)\n", kNotices, kRuns);
    std::printf("direct LogDb::InsertAlarm: %.0f rows/s\n", d);
    std::printf("notice window and bar: %.0f notices/s\n", w);
    std::printf("ratio: %.2f (target >= 0.5)\n", w / d);
    CAppContext::Release();
    return 0;
}
