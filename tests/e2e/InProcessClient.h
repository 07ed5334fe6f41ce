#pragma once
// The client's real start in the test's own process, as main() starts it:
// the language of the program tree, the process-wide services, the program's
// style sheet, the login of a user through the data store, and the main
// window (adapters, player, logic layer, pages) shown on the display. Every
// record the window sends is recorded. The test then drives the window
// directly; Close() ends it as the close button does, Stop() (or the
// destructor) frees what Start() made.
//
// The test's executable lies in a folder of its own with links to the
// program tree's SDK/ and Resources/ (see tests/e2e/CMakeLists.txt), as the
// program's own folder holds them.
//
// From Start to Stop every diagnostic of the process (its debug lines and
// Qt's messages, which the services route into the one sink) also passes a
// watch: a line an end-to-end test fails on (OutputFaults.h) fails the
// running test at Stop (or the destructor).

#include "tests/common/ProgramTree.h"
#include "tests/dialogs/DialogTestUtil.h"
#include "tests/e2e/OutputFaults.h"
#include "tests/common/WaitUntil.h"

#include "app/MainWidget.h"
#include "app/MenuSeam.h"
#include "app/Startup.h"
#include "app/TipsDlg.h"
#include "core/DataManager.h"
#include "logic/ProcessServices.h"
#include "pages/alarms/AlarmLinkagePage.h"
#include "pages/alarms/AlarmSourceList.h"
#include "pages/shell/BusManagePage.h"
#include "widgets/ManagedList.h"
#include "widgets/ToolBox.h"
#include "platform/DebugOutput.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <mutex>

namespace E2e {

class InProcessClient
{
public:
    ~InProcessClient() { Stop(); }

    // Builds and shows the main window for the user; every prompt is answered
    // with `promptAnswer` and its text kept (Prompts; tests that answer
    // prompts otherwise set their own script afterwards, or in `prepare` for
    // the prompts of the window's start). `prepare` runs after the user's
    // data is loaded and before the window is built (settings, ports of the
    // pages). False when the login or the window fails.
    bool Start(const TestTree::ProgramTree& tree, const QString& user, const QString& password,
               MainWidgetOptions options = MainWidgetOptions(), int promptAnswer = 1,
               const std::function<void()>& prepare = {})
    {
        WatchOutput();
        DialogTest::UseTree(tree);
        ProcessServices::StartLanguage(tree.Bin(), tree.GlobalConfig());
        Startup::ApplyLook(tree.Bin());
        ProcessServicesOptions services;
        services.programFolder = tree.Bin();
        ProcessServices::Start(services);
        m_started = true;
        CDataManager* store = CDataManager::Instance();
        if (!store->SetLoginUser(user) || store->CheckLoginPassword(password) != 0)
            return false;
        store->LoadAll();
        TipsDlg::SetScript([this, promptAnswer](const QString& text, const QString&, bool, int) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_prompts << text;
            return promptAnswer;
        });
        if (prepare)
            prepare();
        const auto recorder = options.sentRecorder;
        options.sentRecorder = [this, recorder](const LogicMsg& m) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_sent << m;
            }
            if (recorder)
                recorder(m);
        };
        CMainWidget::SetOptions(options);
        m_window.reset(new CMainWidget);
        if (!m_window->UiBuilt())
            return false;
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get());
    }

    CMainWidget* Window() const { return m_window.get(); }

    // The texts of the prompts the seam answered, in order.
    QStringList Prompts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_prompts;
    }

    QList<LogicMsg> Sent()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }
    QList<LogicMsg> SentOf(int command)
    {
        QList<LogicMsg> out;
        for (const LogicMsg& m : Sent())
            if (m.command == command)
                out << m;
        return out;
    }
    int SentCount(int command) { return SentOf(command).size(); }

    // Closes the window as its close button does, without the question: the
    // event loop's exit code (0 for a plain close); the window is destroyed,
    // which stops every module.
    int Close()
    {
        return Close([](CMainWidget* window) { window->on_closeBtn_clicked(false, false); });
    }
    // The same with the close asked for by `how` (e.g. a click on the close
    // cross, whose question the test answers).
    int Close(const std::function<void(CMainWidget*)>& how)
    {
        if (!m_window)
            return -1;
        CMainWidget* window = m_window.get();
        QTimer::singleShot(0, window, [window, how] { how(window); });
        const int code = qApp->exec();
        m_window.reset();
        return code;
    }

    void Stop()
    {
        m_window.reset();
        if (m_started) {
            m_started = false;
            CMainWidget::SetOptions(MainWidgetOptions());
            TipsDlg::SetScript(nullptr);
            MenuSeam::SetScript(nullptr);
            ProcessServices::Stop();
            DialogTest::DropServices();
            qApp->setStyleSheet(QString());
        }
        if (m_watching) {
            m_watching = false;
            SetDebugSink(m_previousSink);
            m_previousSink = DebugSink();
            QStringList faults;
            {
                std::lock_guard<std::mutex> lock(m_faultMutex);
                faults.swap(m_faults);
            }
            CheckNoFaultLines(faults, "the client in this process");
        }
    }

private:
    // Every diagnostic goes on where it went before and is looked at.
    void WatchOutput()
    {
        if (m_watching)
            return;
        m_watching = true;
        m_previousSink = SetDebugSink([this](const std::string& text) {
            if (m_previousSink)
                m_previousSink(text);
            else
                WriteDebugToConsole(text);
            const QString line = QString::fromStdString(text).trimmed();
            if (IsFaultLine(line)) {
                std::lock_guard<std::mutex> lock(m_faultMutex);
                if (!m_faults.contains(line))
                    m_faults << line;
            }
        });
    }

    std::unique_ptr<CMainWidget> m_window;
    bool m_started = false;
    std::mutex m_mutex;
    QList<LogicMsg> m_sent;
    QStringList m_prompts;
    bool m_watching = false;
    DebugSink m_previousSink;
    std::mutex m_faultMutex;
    QStringList m_faults;
};

// The video-group entries of the logged-in user's data.xml, written first,
// as "device:channel@group".
inline QStringList StoredVideoEntries()
{
    CDataManager* store = CDataManager::Instance();
    if (store->SaveDataFile() != 0)
        return {QStringLiteral("data.xml not written")};
    const QString text = QString::fromUtf8(TestTree::ProgramTree::ReadFile(store->UserDirectory() + "/data.xml"));
    static const QRegularExpression video(QStringLiteral("<Video ID=\"(\\d+)\" ChannelNo=\"(-?\\d+)\" OrgID=\"(\\d+)\""));
    QStringList out;
    for (auto it = video.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out << QStringLiteral("%1:%2@%3").arg(m.captured(1), m.captured(2), m.captured(3));
    }
    return out;
}

// The business tab's entry of a kind, opened as the operator opens it (the
// tab's button, then the entry in its tool box); null when the user has none.
inline CBusManagePage* OpenBusinessEntry(CMainWidget* window, BusPageKind kind)
{
    QTest::mouseClick(window->m_pTabBusiness, Qt::LeftButton);
    CBusManagePage* bus = window->m_pBusManagePage;
    if (!bus)
        return nullptr;
    for (int i = 0; i < bus->ToolBox()->Count(); ++i)
        if (bus->KindOfItem(i) == kind) {
            bus->ToolBox()->setCurrentItem(i);
            return bus;
        }
    return nullptr;
}

// The business tab's alarm-link entry opened and its one alarm source
// clicked as the operator clicks it: `linkage` is that source's editor, on
// screen (null when a step failed).
inline void ChooseOnlyAlarmSource(CMainWidget* window, CAlarmLinkagePage*& linkage)
{
    linkage = nullptr;
    CBusManagePage* bus = OpenBusinessEntry(window, BUS_PAGE_ALARMLINK);
    QVERIFY(bus);
    auto* sources = qobject_cast<CAlarmSourceList*>(bus->EntryWidget(BUS_PAGE_ALARMLINK));
    auto* page = qobject_cast<CAlarmLinkagePage*>(bus->Page(BUS_PAGE_ALARMLINK));
    QVERIFY(sources && page);
    QCOMPARE(sources->count(), 1);
    CMyListItem* source = sources->ItemAt(0);
    QTest::mouseClick(source, Qt::LeftButton, {}, QPoint(20, source->height() / 2));
    QVERIFY(WaitUntil([&] { return page->isVisible(); }, 10000));
    linkage = page;
}

} // namespace E2e
