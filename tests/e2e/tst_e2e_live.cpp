// The live page end to end on a display, against devsim's default scenario
// (three cameras and an eight-channel recorder):
//   0. the real program, logging in by itself with window 0 of its saved
//      live view on cam2: the picture moves between two grabs;
//   0b. cam2 with a line break in its stored name, opened from the saved
//      view: its window's title on one line, whole, with its channel;
//   1-5. in this process, through the main window's real start (adapters,
//      player, logic layer, grid and renderers): the devices and the
//      recorder's channels, each camera showing online (not offline) in
//      the tree before it is opened; cam2 opened into window 0 and playing;
//      the menus the program builds for a right click with the real pointer
//      on a camera, the recorder and a recorder's channel in the tree and
//      on the playing window, read through the menu seam: every entry in
//      words, none a language key; a picture folder that is a file or
//      too long and a record folder that is a file said at Snapshot and
//      Record; record, snapshot, region enlarge ended by a double click, a
//      video group saved from the window's menu through the program's name
//      dialog, shown in the tree (and in a tree built afresh), opened from
//      its own menu, its channel taken out and put back, the group
//      dissolved and saved anew, each checked on the rows the tree's view
//      shows and in data.xml; the camera vanishing and coming back
//      (reconnect and recording again), line scan started from the PTZ
//      panel and the window closed by the tool bar's Stop, after which the
//      panel is off; talk with cam1 started and stopped from its tree menu:
//      the device counts the microphone's frames and the speaker of a
//      private sound server plays the device's tone; with the sound
//      server's devices gone, "Start two-way talk" says in a prompt that no
//      microphone could be opened and the menu offers the start again;
//      the option panel's tools section folded at start, opened and folded
//      again by clicks on its title;
//      the recorder's "open all" in the main stream growing the layout to
//      eight playing windows; one window dragged onto another (156).
// Grabs and report.json go to $VANTOR_E2E_OUT (or the temporary folder).
#include "tests/common/RecordIndex.h"
#include "tests/common/ProgramTree.h"
#include "core/Tr.h"
#include "tests/common/SoundServer.h"
#include "tests/common/ViewRows.h"
#include "tests/common/WaitUntil.h"
#include "tests/dialogs/DialogTestUtil.h"
#include "tests/e2e/ClientProcess.h"
#include "tests/e2e/VideoChecks.h"
#include "tests/e2e/InProcessClient.h"

#include "app/MainWidget.h"
#include "app/MenuSeam.h"
#include "app/TipsDlg.h"
#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/PlayWndInfo.h"
#include "logic/DeviceViewHandle.h"
#include "logic/ProcessServices.h"
#include "pages/live/DeviceTreeWidget.h"
#include "pages/live/DisplayWidget.h"
#include "pages/live/LiveActions.h"
#include "pages/live/LiveTreeActions.h"
#include "pages/live/RTMonitorOption.h"
#include "pages/live/LiveGrid.h"
#include "pages/live/LiveMenus.h"
#include "pages/live/ptz/PTZContralWidget.h"
#include "pages/shell/PageWiring.h"
#include "widgets/ElasticWnd.h"
#include "widgets/FilterTreeView.h"
#include "widgets/MySlider.h"
#include "widgets/MyTreeWidget.h"
#include "widgets/PTZButtons.h"
#include "widgets/PushButton.h"

#include <QAction>
#include <QAudioDeviceInfo>
#include <QComboBox>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QJsonObject>
#include <QLayout>
#include <QMenu>
#include <QScreen>
#include <QSet>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <QtTest>

#include <memory>
#include <mutex>

namespace {

const char kPassword[] = "e2eLive1";
const char kTitle[] = "Vantor3 live e2e";

using E2e::FolderBytes;
using E2e::GrabRect;
using E2e::GrabWidget;
using E2e::GreyLevels;
using E2e::GrabOf;
using E2e::PlaysVideo;
using E2e::ShowsVideo;

int Control(const DevsimProcess& sim, const char* op, const char* device, bool on)
{
    Json::Value extra;
    extra["on"] = on;
    const Json::Value rep = E2e::Control(sim, op, device, extra);
    return rep.isNull() ? -100 : rep["code"].asInt();
}

// How well a picture shows somewhere in an area of a grab: the best share,
// over the places the picture fits, of its opaque pixels found there in
// nearly their own colour.
double BestMatch(const QImage& grab, const QRect& area, const QImage& picture)
{
    const QImage g = grab.convertToFormat(QImage::Format_RGB32);
    const QImage pic = picture.convertToFormat(QImage::Format_ARGB32);
    const QRect within = area.intersected(g.rect());
    int opaque = 0;
    for (int y = 0; y < pic.height(); ++y)
        for (int x = 0; x < pic.width(); ++x)
            opaque += qAlpha(pic.pixel(x, y)) == 255 ? 1 : 0;
    if (opaque == 0)
        return 0;
    double best = 0;
    for (int oy = within.top(); oy + pic.height() <= within.bottom() + 1; ++oy)
        for (int ox = within.left(); ox + pic.width() <= within.right() + 1; ++ox) {
            int found = 0;
            for (int y = 0; y < pic.height(); ++y)
                for (int x = 0; x < pic.width(); ++x) {
                    const QRgb p = pic.pixel(x, y);
                    if (qAlpha(p) != 255)
                        continue;
                    const QRgb q = g.pixel(ox + x, oy + y);
                    found += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q)) <= 40;
                }
            best = qMax(best, double(found) / opaque);
        }
    return best;
}

} // namespace

class TestE2eLive : public QObject
{
    Q_OBJECT

    DevsimProcess m_sim;
    SoundServer m_sound;
    QElapsedTimer m_lastRightClick;
    QJsonObject m_report;
    QString m_out;
    E2e::InProcessClient m_client;

    TestTree::Profile MakeProfile()
    {
        TestTree::Profile p = E2e::AutoLoginProfile(kPassword, kTitle);
        p.globalSettings.insert("Login/videogroup", 1);
        p.devices = E2e::DefaultScenarioDevices(m_sim);
        return p;
    }
    QList<LogicMsg> SentOf(int command) { return m_client.SentOf(command); }
    void Save(const QImage& img, const char* name)
    {
        img.save(m_out + QLatin1Char('/') + QLatin1String(name));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(!qEnvironmentVariable("DISPLAY").isEmpty());
        // Before anything of this process or the program touches sound.
        QElapsedTimer sound;
        sound.start();
        QVERIFY2(m_sound.start(true), m_sound.error().constData());
        m_report["soundServerSeconds"] = double(sound.elapsed()) / 1000.0;
        const QByteArray scenario = E2e::DefaultScenario();
        QVERIFY(!scenario.isEmpty());
        QVERIFY(m_sim.start(scenario));
        m_out = E2e::OutFolder("live");
    }
    void cleanupTestCase()
    {
        E2e::Report(m_out, m_report);
        QVERIFY(m_sim.stop());
        m_sound.stop();
    }

    // 0. The program with its saved live view: cam2 (device 11) in window 0.
    void programPlaysItsSavedView()
    {
        QVERIFY2(!E2e::Run("xdotool", {"version"}).isEmpty(), "xdotool is needed (scripts/setup installs it)");
        TestTree::Profile p = MakeProfile();
        p.recoverPreview = true;
        p.previewScreens = 4;
        p.previewWindows << TestTree::PreviewWindow{0, 11, 0, 2, 1};
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(p, true));
        E2e::Client client;
        QVERIFY(client.Start(tree.Program(), {}, tree.Root() + "/tips.log"));
        const QString window = E2e::FindWindow(kTitle, 60000, QSize(800, 600));
        QVERIFY2(!window.isEmpty(), client.Stderr().right(2000).constData());
        QVERIFY2(WaitUntil([&] { return E2e::Streams(m_sim, "cam2") >= 1; }, 60000),
                 client.Stderr().right(3000).constData());
        const QRect frame = E2e::WindowGeometry(window);
        QImage a, b;
        // Frames reach the window: its picture keeps moving.
        QVERIFY2(E2e::KeepsMoving([&] { return GrabRect(frame); }, a, b, 60000), "the saved view plays cam2");
        Save(a, "program_a.png");
        Save(b, "program_b.png");
        m_report["programMoves"] = true;
        client.Terminate();
        QVERIFY(client.WaitEnd(30000));
        TestTree::ProgramTree::WriteFile(m_out + "/program.log", client.Stderr());
        const QByteArray exitFault = E2e::ExitFault(client, 0);
        QVERIFY2(exitFault.isEmpty(), exitFault.constData());
        QVERIFY(WaitUntil([&] { return E2e::Sessions(m_sim, "cam2") == 0; }, 20000));
    }

    // 0b. cam2 stored in data.xml with a line break in its name, opened from
    // the saved live view through the main window's start: the window's
    // title names it on one line, whole, its channel included, and draws as
    // that one line.
    void storedNameTitleOnOneLine()
    {
        TestTree::Profile p = MakeProfile();
        const int cam2 = 11;
        for (TestTree::Device& d : p.devices)
            if (d.name == QLatin1String("cam2"))
                d.name = QStringLiteral("Hall camera\n5MP");
        p.recoverPreview = true;
        p.previewScreens = 4;
        p.previewWindows << TestTree::PreviewWindow{0, cam2, 0, 2, 1};
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(p, true));
        QVERIFY(m_client.Start(tree, "admin", QString::fromLatin1(kPassword)));
        CMainWidget* window = m_client.Window();
        window->resize(1280, 900);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        DEVICE_INFO dev;
        QVERIFY(CDataManager::Instance()->CopyDevice(cam2, dev));
        QCOMPARE(QString::fromUtf8(dev.DevName), QStringLiteral("Hall camera\n5MP"));
        window->RestorePreview();
        window->LoginAllDevices();
        CDisplayWidget* page = window->m_pDisplayWidget;
        QWidget* frame = page->Grid()->Surface(0);
        while (frame && frame->objectName() != QLatin1String("CVideoWidget"))
            frame = frame->parentWidget();
        QWidget* strip = frame ? frame->findChild<QWidget*>(QStringLiteral("TitleWidget")) : nullptr;
        QLabel* title = strip ? strip->findChild<QLabel*>() : nullptr;
        QVERIFY2(title, "the window has its title");
        QVERIFY2(WaitUntil([&] { return ShowsVideo(GrabWidget(page->Grid()->Surface(0))); }, 60000),
                 "the saved view plays cam2");
        const QString channel = CDataManager::Instance()->ChannelDisplayName(cam2, 0);
        const QString expected = QStringLiteral("Hall camera 5MP:") + channel;
        QVERIFY2(WaitUntil([&] { return title->text() == expected; }, 10000),
                 qPrintable(QStringLiteral("the title reads \"%1\", not \"%2\"").arg(title->text(), expected)));
        QVERIFY(!channel.isEmpty() && !channel.contains(QLatin1Char('\n')));
        // Drawn as the one-line name would be: one line, the channel in it.
        const QImage shown = title->grab().toImage();
        Save(GrabWidget(strip), "stored_name_title.png");
        title->setText(expected);
        QVERIFY2(title->grab().toImage() == shown, "the title draws as its one line");
        m_report["storedNameTitle"] = title->text();
        window->CloseAllWork();
        m_client.Stop();
    }

    // 1-6 in this process, through the main window's start.
    void liveViewInProcess()
    {
        TestTree::Profile p = MakeProfile();
        TestTree::ProgramTree tree;
        QVERIFY(tree.Create(p, true));
        const QString records = tree.Root() + "/records";
        const QString pictures = tree.Root() + "/pictures";
        QVERIFY(QDir().mkpath(records) && QDir().mkpath(pictures));
        // The client's record index lies in "../User" beside this program,
        // as beside the real one: a fresh one.
        QVERIFY(RecordIndex::StartAfresh(QCoreApplication::applicationDirPath()));
        const auto prepare = [&] {
            CDataManager* store = CDataManager::Instance();
            store->m_settings.HandleRecordPath = records;
            store->m_settings.PicturePath = pictures;
            store->SaveSettings();
            // The live page keeps the main window's ports: the video-group
            // name comes from the program's own dialog.
            CDisplayWidget::InstallPorts(LivePagePorts());
        };
        QVERIFY(m_client.Start(tree, "admin", QString::fromLatin1(kPassword), MainWidgetOptions(), 1, prepare));
        CMainWidget* window = m_client.Window();
        window->resize(1280, 900);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->LoginAllDevices();
        RunSteps(window, records, pictures);
        window->CloseAllWork();
        m_client.Stop();
        CDisplayWidget::InstallPorts(LivePagePorts());
    }

private:
    // 1b. The option panel's tools section starts folded under its closed
    // title, the sections above taking the height; a click with the real
    // pointer on its title opens it (open picture, the tool tabs shown), a
    // second click folds it again.
    void ToolsSectionFolds(CMainWidget* window)
    {
        CRTMonitorOption* panel = window->m_pRTMonitorOption;
        CElasticWnd* section = panel->ToolsSection();
        QWidget* title = section->TitleWidget();
        QWidget* tabs = panel->ToolsWidget();
        QVERIFY(title && tabs);
        QCOMPARE(section->ContentWidget(), tabs);
        CAppContext* hub = CAppContext::Instance();
        const QImage closedPicture(hub->IconPath(QStringLiteral("eladtic"), QStringLiteral("MainWnd")));
        const QImage openPicture(hub->IconPath(QStringLiteral("eladticck"), QStringLiteral("MainWnd")));
        QVERIFY(!closedPicture.isNull() && !openPicture.isNull());
        // The title moves up as the section opens: where it is now.
        const auto titleRect = [&] { return QRect(title->mapToGlobal(QPoint(0, 0)), title->size()); };
        QVERIFY2(QGuiApplication::primaryScreen()->geometry().contains(titleRect()),
                 qPrintable(QStringLiteral("the tools title lies on the screen (%1,%2 %3x%4)")
                                .arg(titleRect().x()).arg(titleRect().y()).arg(titleRect().width())
                                .arg(titleRect().height())));
        // What the screen shows: the title's picture, and the tabs or not.
        double closed = 0, open = 0;
        const auto shows = [&](bool expanded) {
            const QImage grab = GrabRect(titleRect());
            // The picture's corner left of the title's text (its left margin).
            const int margin = title->layout() ? title->layout()->contentsMargins().left() : 10;
            const QRect corner(0, 0, qMin(margin, closedPicture.width()), closedPicture.height());
            closed = BestMatch(grab, corner, closedPicture.copy(corner));
            open = BestMatch(grab, corner, openPicture.copy(corner));
            const bool picture = expanded ? open >= 0.9 && closed <= 0.3 : closed >= 0.9 && open <= 0.3;
            const bool tabsShown = tabs->isVisible() && tabs->height() > 40
                                   && E2e::DistinctColours(GrabWidget(tabs)) > 8;
            return picture && tabsShown == expanded && section->IsExpanded() == expanded;
        };
        const auto state = [&] {
            return QStringLiteral("closed picture %1, open picture %2, tabs visible %3, panel expanded %4")
                .arg(closed).arg(open).arg(tabs->isVisible()).arg(section->IsExpanded());
        };
        const bool folded = WaitUntil([&] { return shows(false); }, 10000);
        Save(GrabRect(titleRect()), "tools-title-start.png");
        QVERIFY2(folded, qPrintable("at start the tools section is folded: " + state()));
        // Folded, it is its title alone; the device list takes the height.
        QCOMPARE(section->height(), title->height());
        CElasticWnd* devices = panel->DeviceSection();
        QVERIFY(devices->height() > panel->height() / 3);
        QCOMPARE(section->geometry().bottom(), panel->widget()->height() - 1);
        Save(GrabWidget(panel), "tools-folded.png");
        m_report["toolsStartFolded"] = true;

        for (const bool expanded : {true, false}) {
            const QPoint at = titleRect().center();
            QVERIFY(E2e::Xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"}));
            QVERIFY2(WaitUntil([&] { return shows(expanded); }, 10000),
                     qPrintable(QStringLiteral("after a click the tools section is %1: ")
                                    .arg(expanded ? "open" : "folded") + state()));
            if (expanded)
                Save(GrabWidget(panel), "tools-open.png");
        }
        m_report["toolsClickOpensAndFolds"] = true;
    }

    // Where a device's row of the live tree's view is on the screen, the row
    // scrolled into sight.
    static QPoint DeviceRowAt(CDeviceTreeWidget* tree, int device)
    {
        CMyFilterTreeView* view = tree->View();
        const QModelIndex index = tree->ViewIndex(tree->DeviceItem(device));
        view->scrollTo(index);
        QCoreApplication::processEvents();
        return view->viewport()->mapToGlobal(view->visualRect(index).center());
    }

    // 2b. A right click with the real pointer at a place of the screen:
    // the entries of the menu the program builds there, read through the
    // menu seam, and the entry with the code chosen (and triggered, as a
    // click would) when a code is given; *chosen tells whether the menu
    // had it. Empty when no menu came.
    QStringList MenuAt(const QPoint& global, int code = -1, bool* chosen = nullptr)
    {
        QStringList entries;
        bool shown = false;
        bool picked = false;
        MenuSeam::SetScript([&](QMenu* menu) -> QAction* {
            shown = true;
            for (QAction* a : menu->actions())
                if (!a->isSeparator())
                    entries << a->text();
            QAction* pick = code >= 0 ? MenuSeam::ActionWithData(menu, code) : nullptr;
            picked = pick != nullptr;
            return pick;
        });
        // A right click soon after the last one near the same spot would be a
        // double click, which brings no menu: the double-click time passes
        // first.
        if (m_lastRightClick.isValid()) {
            const qint64 left = QApplication::doubleClickInterval() + 50 - m_lastRightClick.elapsed();
            if (left > 0)
                QTest::qWait(int(left));
        }
        const bool clicked =
            E2e::Xdotool({"mousemove", QString::number(global.x()), QString::number(global.y()), "click", "3"});
        m_lastRightClick.start();
        const bool came = clicked && WaitUntil([&] { return shown; }, 10000);
        MenuSeam::SetScript(nullptr);
        if (chosen)
            *chosen = picked;
        return came ? entries : QStringList();
    }

    // A right click with the real pointer, the entry with that code chosen.
    bool ChooseAt(const QPoint& global, int code)
    {
        bool chosen = false;
        MenuAt(global, code, &chosen);
        return chosen;
    }

    // Every entry in words: not empty, and not a language key (a category
    // word and a dot: "Dev.Sync time").
    void MenuInWords(const char* what, const QStringList& entries, QJsonObject& menus)
    {
        static const QRegularExpression key(QStringLiteral("^[A-Za-z]+\\.\\S"));
        QVERIFY2(!entries.isEmpty(), qPrintable(QStringLiteral("a right click on the %1 shows its menu").arg(what)));
        for (const QString& e : entries) {
            QVERIFY2(!e.trimmed().isEmpty(), qPrintable(QStringLiteral("an empty entry in the %1's menu").arg(what)));
            QVERIFY2(!key.match(e).hasMatch(),
                     qPrintable(QStringLiteral("the %1's menu shows the key \"%2\"").arg(what, e)));
        }
        menus[QLatin1String(what)] = QJsonArray::fromStringList(entries);
    }

    void MenusInWords(CMainWidget* window, CDisplayWidget* page)
    {
        CDeviceTreeWidget* tree = window->m_pRTMonitorOption->DeviceTree();
        CMyFilterTreeView* view = tree->View();
        const auto rowAt = [&](QTreeWidgetItem* item) {
            const QModelIndex index = tree->ViewIndex(item);
            view->scrollTo(index);
            QCoreApplication::processEvents();
            return view->viewport()->mapToGlobal(view->visualRect(index).center());
        };
        QJsonObject menus;
        const int cam1 = 10, nvr = 13;
        MenuInWords("camera", MenuAt(rowAt(tree->DeviceItem(cam1))), menus);
        MenuInWords("recorder", MenuAt(rowAt(tree->DeviceItem(nvr))), menus);
        MenuInWords("channel", MenuAt(rowAt(tree->DeviceItem(nvr)->child(0))), menus);
        QWidget* surface0 = page->Grid()->Surface(0);
        MenuInWords("window", MenuAt(surface0->mapToGlobal(surface0->rect().center())), menus);
        m_report["menus"] = menus;
    }

    // 2c. Talk with cam1 from its menu in the tree: the menu offers "Start
    // talk" beside the remote configuration and the clock; choosing it opens
    // a talk session in the device, which counts the microphone's frames
    // (A-law, none refused), and the device's tone (1000 Hz) plays on the
    // speaker. The menu then offers "Stop talk", which ends the session.
    void TalkFromTheMenu(CMainWidget* window)
    {
        QElapsedTimer took;
        took.start();
        CAppContext* hub = CAppContext::Instance();
        CDeviceTreeWidget* tree = window->m_pRTMonitorOption->DeviceTree();
        const int cam1 = 10;
        const auto cam1Row = [&] { return DeviceRowAt(tree, cam1); };
        const auto talk = [&] { return E2e::Status(m_sim, "cam1")["talk"]; };
        QCOMPARE(talk()["streams"].asInt(), 0);

        // What the speaker plays from now on.
        QProcess speaker;
        speaker.setProcessEnvironment(m_sound.environment());
        speaker.start(QStringLiteral("parec"), {"--device=vantor_speaker.monitor", "--format=s16le", "--rate=8000",
                                                "--channels=1", "--raw", "--latency-msec=20"});
        QVERIFY(speaker.waitForStarted(5000));

        bool chosen = false;
        QStringList entries = MenuAt(cam1Row(), LiveMenus::TMA_TALK, &chosen);
        m_report["cameraMenuBeforeTalk"] = QJsonArray::fromStringList(entries);
        QVERIFY2(chosen, qPrintable("cam1's menu offers talk: " + entries.join(", ")));
        for (const char* key : {"Dev.RemoteConfig", "Dev.Sync time", "Dev.StartTalk"})
            QVERIFY2(entries.contains(Tr(key)), qPrintable(QString::fromLatin1(key) + " in " + entries.join(", ")));
        QCOMPARE(hub->m_talkDevice.load(), cam1);

        // The device has a talk stream and takes the microphone's frames.
        Json::Value t;
        QVERIFY2(WaitUntil([&] {
            t = talk();
            return t["streams"].asInt() == 1 && t["good"].asInt() >= 5;
        }, 30000), t.toStyledString().c_str());
        QCOMPARE(t["bad"].asInt(), 0);
        QCOMPARE(t["codecs"].getMemberNames(), std::vector<std::string>{"14"});
        QCOMPARE(hub->m_talkDevice.load(), cam1);   // the start was not refused

        // The device's tone reaches the speaker (the samples that carry it,
        // at its frequency; a loaded machine leaves gaps between buffers).
        const double toneRms = 8000.0 / std::sqrt(2.0);
        QByteArray raw;
        SoundServer::ToneFound heard;
        const bool plays = WaitUntil([&] {
            raw += speaker.readAllStandardOutput();
            std::vector<int16_t> samples(size_t(raw.size() / 2));
            if (!samples.empty())
                std::memcpy(samples.data(), raw.constData(), samples.size() * 2);
            heard = SoundServer::findTone(samples, toneRms);
            return heard.carried >= size_t(SoundServer::RATE / 5) && std::abs(heard.hz - 1000.0) < 150.0;
        }, 30000);
        speaker.kill();
        speaker.waitForFinished(2000);
        const QString found = QStringLiteral("%1 samples carry sound (%4 gaps between them), level %2, %3 Hz")
                                  .arg(heard.carried).arg(heard.level, 0, 'f', 0).arg(heard.hz, 0, 'f', 1)
                                  .arg(heard.gaps);
        m_report["talkSpeaker"] = found;
        QVERIFY2(plays, qPrintable("the device's tone plays: " + found));

        // The menu now stops the talk; the device's session ends.
        entries = MenuAt(cam1Row(), LiveMenus::TMA_TALK, &chosen);
        m_report["cameraMenuWhileTalking"] = QJsonArray::fromStringList(entries);
        QVERIFY2(chosen && entries.contains(Tr("Dev.StopTalk")), qPrintable(entries.join(", ")));
        QCOMPARE(hub->m_talkDevice.load(), 0);
        QVERIFY2(WaitUntil([&] {
            t = talk();
            return t["streams"].asInt() == 0;
        }, 30000), t.toStyledString().c_str());
        m_report["talkFrames"] = t["good"].asInt();
        m_report["talkSeconds"] = double(took.elapsed()) / 1000.0;
    }

    // A right click with the real pointer on a row of the tree's view, the
    // entry with that code chosen, right after a dialog has closed: a click
    // that the display gave to the closing dialog never reached the tree
    // (the tree saw no press) and is made once more; *seen tells how many
    // right presses the tree saw.
    bool ChooseOnRow(QAbstractItemView* view, const std::function<QPoint()>& at, int code, int* seen)
    {
        struct Presses : QObject {
            int right = 0;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::RightButton)
                    ++right;
                return false;
            }
        } presses;
        view->viewport()->installEventFilter(&presses);
        bool chosen = ChooseAt(at(), code);
        if (!chosen && presses.right == 0)
            chosen = ChooseAt(at(), code);
        view->viewport()->removeEventFilter(&presses);
        if (seen)
            *seen = presses.right;
        return chosen;
    }

    // Saves window wnd's channel as a video group of that name through the
    // window's menu and the program's name dialog (the name typed, OK);
    // true when the dialog came up.
    bool SaveVideoGroup(CDisplayWidget* page, int wnd, const QString& name)
    {
        MenuSeam::SetScript([](QMenu* menu) { return MenuSeam::ActionWithData(menu, LiveMenus::LWMA_SAVE_VIDEO_GROUP); });
        bool named = false;
        DialogTest::WhenModal([&](QWidget* modal) {
            auto* names = modal->findChild<QComboBox*>(QStringLiteral("m_cmb"));
            auto* ok = modal->findChild<QToolButton*>(QStringLiteral("m_btnOK"));
            if (!names || !ok || !names->isEditable()) {
                modal->close();
                return;
            }
            named = true;
            names->setEditText(name);
            ok->click();
        });
        page->slot_OnRBtnWnd(wnd);
        MenuSeam::SetScript(nullptr);
        return named;
    }

    // 3b. cam2 (playing in window 0) saved as the video group "Yard group"
    // from the window's menu: the store holds it, the device tree shows it
    // at once under the catalogue's top group with cam2's channel as its
    // row, and so does a tree built afresh (as at the next start); data.xml
    // keeps it under parent 0. Its menu with the real pointer reads in
    // words and opens it into window 1. Then, each through a right click
    // with the real pointer on the row as the view shows it: the channel's
    // own "Delete" takes its row off the view and its entry out of
    // data.xml (the group stays); saved twice again it shows once;
    // "Dissolve" takes the group's row and its channel's row off the view
    // and the group and its entries out of data.xml; a new group of the
    // same name then shows once, with its channel, and is dissolved again.
    // What is checked is what the view shows (its rows) and data.xml, not
    // the tree's lookups. Leaves cam2 playing in window 1.
    void VideoGroupFromTheMenus(CMainWidget* window, QTreeWidgetItem* cam2Channel)
    {
        CDataManager* store = CDataManager::Instance();
        CAppContext* hub = CAppContext::Instance();
        CDisplayWidget* page = window->m_pDisplayWidget;
        CDeviceTreeWidget* tree = window->m_pRTMonitorOption->DeviceTree();
        CMyFilterTreeView* view = tree->View();
        CDeviceViewHandle* handle = CDeviceViewHandle::Instance();
        CPlayWndInfo* w0 = hub->PreviewWindow(0);
        const int cam2 = 11;
        QVERIFY2(SaveVideoGroup(page, 0, QStringLiteral("Yard group")), "the video-group name dialog came up");
        ORG_INFO group;
        DEVICE_INFO::SetText(group.OrgName, "Yard group");
        QVERIFY(store->FindVideoGroupByName(group));
        int groupId = 0;
        QList<Video_Channel> members;
        bool found = false;
        for (int r = store->FirstVideoGroup(groupId, members); r == 0 && !found;
             r = store->NextVideoGroup(groupId, members))
            found = groupId == group.ID && members.size() == 1 && int(members[0].ID) == cam2;
        QVERIFY(found);
        const auto showsGroup = [&](CDeviceTreeWidget* t, QString& why) -> QTreeWidgetItem* {
            QTreeWidgetItem* item = t->GroupItem(group.ID);
            Tree_Item_Node node;
            if (!item) {
                why = QStringLiteral("no row for the video group");
            } else if (item->parent() != t->GroupItem(1)) {
                why = QStringLiteral("the video group is not under the top group");
            } else if (item->text(0) != QStringLiteral("Yard group") || item->childCount() != 1) {
                why = QStringLiteral("the row reads \"%1\" with %2 rows").arg(item->text(0)).arg(item->childCount());
            } else if (!ItemNode(item->child(0), node) || node.NodeType != NODE_VG_CHANNEL || int(node.ID) != cam2
                       || node.ChannelNo != 0 || int(node.Param) != group.ID
                       || !item->child(0)->text(0).startsWith(QStringLiteral("cam2:"))) {
                why = QStringLiteral("its channel row reads \"%1\"").arg(item->child(0)->text(0));
            } else {
                return item;
            }
            return nullptr;
        };
        QString why;
        QTreeWidgetItem* groupRow = nullptr;
        QVERIFY2(WaitUntil([&] { return (groupRow = showsGroup(tree, why)) != nullptr; }, 10000), qPrintable(why));
        const QString channelText = groupRow->child(0)->text(0);
        // The rows the view shows: the group once, cam2's channel under it
        // once the operator opens it.
        view->expand(tree->ViewIndex(groupRow));
        QCOMPARE(ViewRows::Count(view, "Yard group"), 1);
        QCOMPARE(ViewRows::Under(view, "Yard group"), QStringList{channelText});
        // A tree built afresh from the store (as at the next start) shows it
        // too; data.xml keeps it as saved, under parent 0. The fresh tree
        // takes the store's item keys for its rows: they are given back to
        // the window's tree after it.
        {
            CDeviceTreeWidget fresh;
            QVERIFY2(showsGroup(&fresh, why), qPrintable("a tree built afresh: " + why));
            fresh.View()->expand(fresh.ViewIndex(fresh.GroupItem(group.ID)));
            QCOMPARE(ViewRows::Under(fresh.View(), "Yard group"), QStringList{channelText});
        }
        std::function<void(QTreeWidgetItem*)> giveBack = [&](QTreeWidgetItem* item) {
            Tree_Item_Node node;
            const uint key = CDeviceTreeWidget::KeyOf(item);
            ORG_INFO org;
            if (ItemNode(item, node) && (node.NodeType == NODE_GROUP || node.NodeType == NODE_VG_GROUP)
                && store->GetGroup(int(node.ID), org) == 0) {
                org.TreeItem = key;
                store->UpdateGroup(org);
            } else if (ItemNode(item, node) && node.NodeType == NODE_DEVICE) {
                store->EditDevice(int(node.ID), [key](DEVICE_INFO& d) { d.TreeItem = key; });
            }
            for (int i = 0; i < item->childCount(); ++i)
                giveBack(item->child(i));
        };
        for (int i = 0; i < tree->ItemWidget()->topLevelItemCount(); ++i)
            giveBack(tree->ItemWidget()->topLevelItem(i));
        QCOMPARE(tree->GroupItem(group.ID), groupRow);
        QCOMPARE(tree->DeviceItem(cam2), cam2Channel);
        QCOMPARE(store->SaveDataFile(), 0);
        const QByteArray dataFile = TestTree::ProgramTree::ReadFile(store->UserDirectory() + "/data.xml");
        QVERIFY2(dataFile.contains(QStringLiteral("<Org ID=\"%1\" OrgID=\"0\" OrgName=\"Yard group\" OrgType=\"1\"")
                                       .arg(group.ID).toUtf8()),
                 dataFile.constData());
        const QString entry = QStringLiteral("%1:0@%2").arg(cam2).arg(group.ID);
        QCOMPARE(E2e::StoredVideoEntries(), QStringList{entry});
        // Its menu with the real pointer: the group's entries, in words.
        const auto rowAt = [&](QTreeWidgetItem* item) {
            const QModelIndex index = tree->ViewIndex(item);
            view->scrollTo(index);
            QCoreApplication::processEvents();
            return view->viewport()->mapToGlobal(view->visualRect(index).center());
        };
        QJsonObject groupMenu;
        const QStringList groupEntries = MenuAt(rowAt(groupRow));
        MenuInWords("video group", groupEntries, groupMenu);
        QCOMPARE(groupEntries, QStringList({Tr("Dev.Open All MainStream"), Tr("Dev.Open All SubStream"),
                                            Tr("Dis.DealGroup")}));
        // Open the video group (sub stream) from that menu: cam2 moves into
        // the active window (window 1) and plays there. The channel is
        // closed and at once opened again: the open waits for the close's
        // answer, then goes out.
        handle->CloseCameraVideo(cam2, 0);
        QCOMPARE(w0->State(), 0);
        page->slot_setActiveWnd(1);
        QTRY_COMPARE_WITH_TIMEOUT(hub->m_activeLiveWnd.load(), 1, 10000);
        // (A few pixels off the last click, which would otherwise make it a
        // double click.)
        QVERIFY(ChooseAt(rowAt(groupRow) + QPoint(10, 0), LiveMenus::TMA_GROUP_OPEN_ALL_SUB));
        CPlayWndInfo* w1 = hub->PreviewWindow(1);
        QVERIFY2(WaitUntil([&] {
            return w1->State() == 1 && w1->DevId() == cam2 && ShowsVideo(GrabWidget(page->Grid()->Surface(1)));
        }, 30000), "the video group opens in window 1");
        Save(GrabWidget(page->Grid()->Surface(1)), "group_wnd1.png");

        // The channel's own menu: "Delete" takes it out of the group.
        bool chosen = false;
        const QStringList channelEntries =
            MenuAt(rowAt(groupRow->child(0)) + QPoint(-10, 0), LiveMenus::TMA_REMOVE_FROM_GROUP, &chosen);
        m_report["videoGroupChannelMenu"] = QJsonArray::fromStringList(channelEntries);
        QVERIFY2(chosen && channelEntries.contains(Tr("Dev.Delete")), qPrintable(channelEntries.join(", ")));
        QVERIFY2(WaitUntil([&] { return ViewRows::Under(view, "Yard group").isEmpty(); }, 5000),
                 qPrintable(ViewRows::Shown(view).join(" | ")));
        QCOMPARE(ViewRows::Count(view, "Yard group"), 1);
        QCOMPARE(E2e::StoredVideoEntries(), QStringList());
        QVERIFY(TestTree::ProgramTree::ReadFile(store->UserDirectory() + "/data.xml").contains("Yard group"));
        // Saved into it again, twice: one channel row for its one entry.
        QVERIFY(SaveVideoGroup(page, 1, QStringLiteral("Yard group")));
        QVERIFY(SaveVideoGroup(page, 1, QStringLiteral("Yard group")));
        view->expand(tree->ViewIndex(groupRow));
        QCOMPARE(E2e::StoredVideoEntries(), QStringList{entry});
        QCOMPARE(ViewRows::Count(view, "Yard group"), 1);
        QCOMPARE(ViewRows::Under(view, "Yard group"), QStringList{channelText});
        Save(GrabWidget(view), "group_tree.png");

        // Dissolved from its menu: the group's row and its channel's row
        // leave the view; the store's group and data.xml's group and entry
        // go.
        int presses = 0;
        QVERIFY2(ChooseOnRow(view, [&] { return rowAt(groupRow); }, LiveMenus::TMA_DISSOLVE_GROUP, &presses),
                 qPrintable(QStringLiteral("the group's menu after %1 right presses on the tree").arg(presses)));
        const auto noGroupRows = [&] {
            const QStringList rows = ViewRows::Shown(view);
            for (const QString& r : rows)
                if (r.trimmed() == QLatin1String("Yard group") || r.trimmed() == channelText)
                    return false;
            return true;
        };
        QVERIFY2(WaitUntil(noGroupRows, 5000), qPrintable("the tree still shows: " + ViewRows::Shown(view).join(" | ")));
        QTest::qWait(100);
        Save(GrabWidget(view), "group_dissolved.png");
        ORG_INFO gone;
        QVERIFY(store->GetGroup(group.ID, gone) != 0);
        QCOMPARE(E2e::StoredVideoEntries(), QStringList());
        QVERIFY(!TestTree::ProgramTree::ReadFile(store->UserDirectory() + "/data.xml").contains("Yard group"));

        // A new group of the same name: one row, with its channel.
        QVERIFY(SaveVideoGroup(page, 1, QStringLiteral("Yard group")));
        ORG_INFO again;
        DEVICE_INFO::SetText(again.OrgName, "Yard group");
        QVERIFY(store->FindVideoGroupByName(again));
        QVERIFY(again.ID != group.ID);
        QTreeWidgetItem* againRow = tree->GroupItem(again.ID);
        QVERIFY(againRow);
        view->expand(tree->ViewIndex(againRow));
        QCOMPARE(ViewRows::Count(view, "Yard group"), 1);
        QCOMPARE(ViewRows::Under(view, "Yard group"), QStringList{channelText});
        QCOMPARE(E2e::StoredVideoEntries(), QStringList{QStringLiteral("%1:0@%2").arg(cam2).arg(again.ID)});
        QVERIFY2(ChooseOnRow(view, [&] { return rowAt(againRow) + QPoint(10, 0); }, LiveMenus::TMA_DISSOLVE_GROUP,
                             &presses),
                 qPrintable(QStringLiteral("the new group's menu after %1 right presses on the tree").arg(presses)));
        QVERIFY2(WaitUntil(noGroupRows, 5000), qPrintable("the tree still shows: " + ViewRows::Shown(view).join(" | ")));
        QCOMPARE(E2e::StoredVideoEntries(), QStringList());
        m_report["videoGroupShown"] = true;
    }

    // 2d. Talk on a computer without sound input: the private sound server
    // loses its devices (no microphone, no speaker). "Start two-way talk" on
    // cam1 from its tree menu starts no talk in the device; the prompt box
    // says why in words, and the menu offers the start again. The devices
    // come back for the steps after.
    void TalkWithoutMicrophone(CMainWidget* window)
    {
        CAppContext* hub = CAppContext::Instance();
        CDeviceTreeWidget* tree = window->m_pRTMonitorOption->DeviceTree();
        const int cam1 = 10;
        const auto cam1Row = [&] { return DeviceRowAt(tree, cam1); };
        const auto talkStreams = [&] { return E2e::Status(m_sim, "cam1")["talk"]["streams"].asInt(); };
        QCOMPARE(hub->m_talkDevice.load(), 0);
        QCOMPARE(talkStreams(), 0);
        QStringList said;
        std::mutex saidMutex;
        // Whatever this step finds, the prompts are answered as before and
        // the devices come back.
        struct Restore {
            std::function<void()> undo;
            ~Restore() { undo(); }
        } restore{[this] {
            TipsDlg::SetScript([](const QString&, const QString&, bool, int) { return 1; });
            m_sound.addDevices();
        }};
        QVERIFY2(m_sound.removeDevices(), "the sound server lets its devices go");
        // Qt's sound client follows the server's events.
        QVERIFY2(WaitUntil([] { return QAudioDeviceInfo::defaultInputDevice().isNull(); }, 10000),
                 qPrintable("no sound input is left: " + QAudioDeviceInfo::defaultInputDevice().deviceName()));

        TipsDlg::SetScript([&](const QString& text, const QString& title, bool, int) {
            std::lock_guard<std::mutex> lock(saidMutex);
            said << title + QStringLiteral(" | ") + text;
            return 1;
        });
        const auto saidNow = [&] {
            std::lock_guard<std::mutex> lock(saidMutex);
            return said;
        };
        bool chosen = false;
        QStringList entries = MenuAt(cam1Row(), LiveMenus::TMA_TALK, &chosen);
        QVERIFY2(chosen && entries.contains(Tr("Dev.StartTalk")), qPrintable(entries.join(", ")));
        const bool told = WaitUntil([&] { return !saidNow().isEmpty(); }, 20000);
        m_report["talkWithoutMicrophoneSaid"] = QJsonArray::fromStringList(saidNow());
        DEVICE_INFO dev;
        QVERIFY(CDataManager::Instance()->CopyDevice(cam1, dev));
        const QString expected = Tr("System.Prompt") + QStringLiteral(" | ")
                                 + Tr("Tip.Talk did not start: no microphone").arg(QString::fromUtf8(dev.DevName));
        QVERIFY2(told, qPrintable(QStringLiteral("a failed talk start tells the operator why; the talk device is %1, "
                                                 "the device has %2 talk streams")
                                      .arg(hub->m_talkDevice.load()).arg(talkStreams())));
        QCOMPARE(saidNow(), QStringList{expected});
        QVERIFY2(saidNow().first().contains(QStringLiteral("microphone")), qPrintable(saidNow().first()));
        // No talk runs, in the client or in the device; the menu offers the
        // start again.
        QCOMPARE(hub->m_talkDevice.load(), 0);
        QCOMPARE(talkStreams(), 0);
        // (A few pixels off the last click, which would otherwise make it a
        // double click.)
        entries = MenuAt(cam1Row() + QPoint(10, 0));
        m_report["cameraMenuAfterFailedTalk"] = QJsonArray::fromStringList(entries);
        QVERIFY2(entries.contains(Tr("Dev.StartTalk")) && !entries.contains(Tr("Dev.StopTalk")),
                 qPrintable(entries.join(", ")));
        TipsDlg::SetScript([](const QString&, const QString&, bool, int) { return 1; });

        restore.undo = [] {};
        QVERIFY2(m_sound.addDevices(), "the sound server's devices come back");
        QVERIFY2(WaitUntil([] {
            return QAudioDeviceInfo::defaultInputDevice().deviceName() == QLatin1String("vantor_mic.monitor")
                   && QAudioDeviceInfo::defaultOutputDevice().deviceName() == QLatin1String("vantor_speaker");
        }, 10000), "the sound input and output are back");
    }

    void RunSteps(CMainWidget* window, const QString& records, const QString& pictures)
    {
        CDataManager* store = CDataManager::Instance();
        CAppContext* hub = CAppContext::Instance();
        CDisplayWidget* page = window->m_pDisplayWidget;
        QVERIFY(page);
        const int cam2 = 11;
        const int nvr = 13;

        // 1. Four devices, all online; the recorder has its eight channels.
        QVERIFY(WaitUntil([&] {
            for (int id = 10; id <= 13; ++id)
                if (store->GetDeviceState(id) != DEVICE_STATE_ONLINE)
                    return false;
            return true;
        }, 60000));
        DEVICE_INFO rec;
        QVERIFY(store->CopyDevice(nvr, rec));
        QCOMPARE(rec.TotalChannel, 8);
        // The tree: four devices under their group, the recorder with its
        // eight channels, each camera with one, every item with its icon.
        CDeviceTreeWidget* tree = window->m_pRTMonitorOption->DeviceTree();
        QVERIFY(tree);
        QTreeWidgetItem* groupItem = tree->GroupItem(1);
        QVERIFY(groupItem);
        QVERIFY(WaitUntil([&] {
            QTreeWidgetItem* n = tree->DeviceItem(nvr);
            return n && n->childCount() == 8;
        }, 30000));
        int treeDevices = 0;
        for (int id = 10; id <= 13; ++id) {
            QTreeWidgetItem* item = tree->DeviceItem(id);
            QVERIFY(item);
            QCOMPARE(item->parent(), groupItem);
            QVERIFY(!item->icon(0).isNull());
            QCOMPARE(item->childCount(), id == nvr ? 8 : 0);   // a camera is one item
            for (int c = 0; c < item->childCount(); ++c)
                QVERIFY(!item->child(c)->icon(0).isNull());
            ++treeDevices;
        }
        m_report["treeDevices"] = treeDevices;
        m_report["recorderChannels"] = tree->DeviceItem(nvr)->childCount();
        // Each camera is online and not open: its row shows the online
        // picture, not the offline one. The icon follows the login through
        // a queued signal and the screen follows the repaint, so both are
        // waited for; the grab that shows it is the one kept.
        const QImage onlinePicture(hub->Style().TreeIconPath(3, 0));
        const QImage offlinePicture(hub->Style().TreeIconPath(3, 1));
        QVERIFY(!onlinePicture.isNull() && !offlinePicture.isNull());
        CMyFilterTreeView* view = tree->View();
        QImage treeGrab;
        for (int id = 10; id <= 12; ++id) {
            QTreeWidgetItem* camera = tree->DeviceItem(id);
            int row = -1, state = -1;
            QVERIFY2(WaitUntil([&] {
                CDeviceTreeWidget::IconCell(camera, row, state);
                return row == 3 && state == 0;
            }, 30000), qPrintable(QStringLiteral("camera %1 shows icon cell (%2, %3)").arg(id).arg(row).arg(state)));
            QCOMPARE(camera->icon(0).pixmap(onlinePicture.size()).toImage().convertToFormat(QImage::Format_ARGB32),
                     onlinePicture.convertToFormat(QImage::Format_ARGB32));
            const QModelIndex index = tree->ViewIndex(camera);
            view->scrollTo(index);
            double online = 0, offline = 0;
            const bool shown = WaitUntil([&] {
                const QRect cell = view->visualRect(index);
                const QRect area(view->viewport()->mapTo(window, cell.topLeft()), cell.size());
                treeGrab = GrabWidget(window);
                online = BestMatch(treeGrab, area, onlinePicture);
                offline = BestMatch(treeGrab, area, offlinePicture);
                return online >= 0.9 && offline <= 0.6;
            }, 10000);
            m_report[QStringLiteral("camera%1OnlineMatch").arg(id)] = online;
            m_report[QStringLiteral("camera%1OfflineMatch").arg(id)] = offline;
            QVERIFY2(shown, qPrintable(QStringLiteral("camera %1's row matches the online picture by %2 and the offline "
                                                      "one by %3").arg(id).arg(online).arg(offline)));
        }
        Save(treeGrab, "tree.png");

        ToolsSectionFolds(window);

        // 2. cam2 into window 0: it plays.
        CDeviceViewHandle* handle = CDeviceViewHandle::Instance();
        QVERIFY(handle);
        page->slot_setActiveWnd(0);
        QTRY_COMPARE_WITH_TIMEOUT(hub->m_activeLiveWnd.load(), 0, 10000);
        QTreeWidgetItem* cam2Channel = tree->DeviceItem(cam2);
        int row = 0, closedIcon = 0, openIcon = 0;
        CDeviceTreeWidget::IconCell(cam2Channel, row, closedIcon);
        // Window 0 is empty: its camera picture is no video.
        const QImage empty = GrabWidget(page->Grid()->Surface(0));
        Save(empty, "wnd0_empty.png");
        m_report["emptyWindowGreyLevels"] = GreyLevels(empty);
        QVERIFY(!ShowsVideo(empty));
        // A double click on cam2 (the tree asks the live page to open it).
        QVERIFY(QMetaObject::invokeMethod(tree, "sig_OpenChannel", Qt::DirectConnection, Q_ARG(long, cam2),
                                          Q_ARG(int, 0)));
        QTRY_COMPARE_WITH_TIMEOUT(hub->m_activeLiveWnd.load(), 1, 10000);
        QWidget* surface0 = page->Grid()->Surface(0);
        QImage a, b;
        QVERIFY2(PlaysVideo(GrabOf(surface0), a, b, 60000), "window 0 plays cam2");
        Save(a, "wnd0_a.png");
        Save(b, "wnd0_b.png");
        CPlayWndInfo* w0 = hub->PreviewWindow(0);
        QCOMPARE(w0->State(), 1);
        QCOMPARE(w0->DevId(), cam2);
        QVERIFY(WaitUntil([&] {
            CDeviceTreeWidget::IconCell(cam2Channel, row, openIcon);
            return openIcon != closedIcon;
        }, 10000));
        MenusInWords(window, page);
        TalkFromTheMenu(window);
        TalkWithoutMicrophone(window);
        // Sound on and off in window 0 with its tool-bar button: the option
        // panel follows the window (a call by name would miss it).
        for (const bool on : {true, false}) {
            QMetaObject::invokeMethod(page->Grid()->Widget(), "sig_OnWndBtnClick", Qt::DirectConnection, Q_ARG(int, 0),
                                      Q_ARG(Btn_type_EX, BTN_AUDIO));
            QCOMPARE(hub->PreviewWindow(0)->SoundOn(), on);
        }

        // 2b. Folders the live module cannot write into: a picture folder
        // that is a file, one whose pictures' paths pass 255 bytes, a record
        // folder that is a file. The tool bar's Snapshot and Record say why,
        // in the playback window's words, and ask nothing of the module.
        {
            QStringList said;
            TipsDlg::SetScript([&said](const QString& text, const QString&, bool, int) {
                said << text;
                return 1;
            });
            const QString notAFolder = QFileInfo(pictures).absolutePath() + QStringLiteral("/not-a-folder");
            QVERIFY(TestTree::ProgramTree::WriteFile(notAFolder, "a file"));
            QString deep = pictures;
            while (deep.toUtf8().size() < 250)
                deep += QStringLiteral("/") + QString(60, QLatin1Char('p'));
            const auto press = [&](Btn_type_EX button, const QString& pictureFolder, const QString& recordFolder) {
                said.clear();
                store->m_settings.PicturePath = pictureFolder;
                store->m_settings.HandleRecordPath = recordFolder;
                store->SaveSettings();
                QMetaObject::invokeMethod(page->Grid()->Widget(), "sig_OnWndBtnClick", Qt::DirectConnection,
                                          Q_ARG(int, 0), Q_ARG(Btn_type_EX, button));
                return said;
            };
            const int shots = SentOf(LMSG_SNAPSHOT).size();
            const int starts = SentOf(LMSG_START_RECORD).size();
            QCOMPARE(press(BTN_CAPTURE, notAFolder, records), QStringList{Tr("Tip.The directory is not exist!")});
            QCOMPARE(press(BTN_CAPTURE, deep, records), QStringList{Tr("Tip.The path is too long!")});
            QCOMPARE(press(BTN_RECORD, pictures, notAFolder), QStringList{Tr("Tip.The directory is not exist!")});
            QCOMPARE(SentOf(LMSG_SNAPSHOT).size(), shots);
            QCOMPARE(SentOf(LMSG_START_RECORD).size(), starts);
            store->m_settings.PicturePath = pictures;
            store->m_settings.HandleRecordPath = records;
            store->SaveSettings();
            TipsDlg::SetScript([](const QString&, const QString&, bool, int) { return 1; });
            m_report["localFileFailuresSaid"] = true;
        }

        // 3. Record: a file grows. Window 0 is the active one again.
        page->slot_setActiveWnd(0);
        QTRY_COMPARE_WITH_TIMEOUT(hub->m_activeLiveWnd.load(), 0, 10000);
        QCOMPARE(handle->ToggleRecord(0), 0);
        QVERIFY2(WaitUntil([&] { return FolderBytes(records) > 20000; }, 30000), "the record file grows");
        const qint64 recordBytes = FolderBytes(records);
        m_report["recordBytes"] = double(recordBytes);
        // Snapshot: a picture of the stream's size, in the picture folder,
        // under the name the client's record index gives it.
        const QString programFolder = QCoreApplication::applicationDirPath();
        const QStringList picturesBefore = RecordIndex::Pictures(programFolder);
        QMetaObject::invokeMethod(page->Grid()->Widget(), "sig_OnWndBtnClick", Qt::DirectConnection, Q_ARG(int, 0),
                                  Q_ARG(Btn_type_EX, BTN_CAPTURE));
        const QString shot = RecordIndex::WaitForNewPicture(programFolder, picturesBefore, 30000);
        QVERIFY2(!shot.isEmpty(), "the snapshot is written");
        QCOMPARE(QFileInfo(shot).absolutePath(), QDir::cleanPath(pictures));
        QCOMPARE(QImage(shot).size(), QSize(352, 288));
        m_report["snapshotBytes"] = double(QFileInfo(shot).size());
        // Region enlarge from the menu, a region, then a double click.
        MenuSeam::SetScript([](QMenu* menu) { return MenuSeam::ActionWithData(menu, LiveMenus::LWMA_REGION_ENLARGE); });
        page->slot_OnRBtnWnd(0);
        QCOMPARE(w0->FunctionMode(), 2);
        QCOMPARE(page->GridFunctionMode(0), 2);
        QMetaObject::invokeMethod(page->Grid()->Widget(), "sig_SelectRegion", Qt::DirectConnection, Q_ARG(int, 0),
                                  Q_ARG(QPoint, QPoint(10, 10)), Q_ARG(QPoint, QPoint(120, 90)));
        QMetaObject::invokeMethod(page->Grid()->Widget(), "sig_DbClickWnd", Qt::DirectConnection, Q_ARG(int, 0));
        const QList<LogicMsg> regions = SentOf(LMSG_SET_DRAW_RECT);
        QVERIFY(regions.size() >= 2);
        QCOMPARE(regions[regions.size() - 2].Word(6), 1);
        QCOMPARE(regions.last().Word(6), 0);
        QCOMPARE(w0->FunctionMode(), 0);
        VideoGroupFromTheMenus(window, cam2Channel);
        if (QTest::currentTestFailed())
            return;
        LiveTreePorts treePorts;
        treePorts.changeWndNum = [window](int n) { window->slot_changeWndNum(n); };
        treePorts.setActive = [window](int w) { window->SetActiveWnd(w); };
        treePorts.ask = [](const QString&, const QString&, bool, int) { return 1; };
        CPlayWndInfo* w1 = hub->PreviewWindow(1);
        // Back into window 0 for the rest, again without waiting for the close.
        handle->CloseCameraVideo(cam2, 0);
        QCOMPARE(w1->State(), 0);
        page->slot_setActiveWnd(0);
        QTRY_COMPARE_WITH_TIMEOUT(hub->m_activeLiveWnd.load(), 0, 10000);
        handle->OpenVideo(cam2, 0, 2, 0, 1, 0);
        QVERIFY2(WaitUntil([&] { return w0->State() == 1 && w0->DevId() == cam2 && ShowsVideo(GrabWidget(surface0)); },
                           30000), "window 0 plays cam2 again");
        QCOMPARE(w1->State(), 0);
        Save(GrabWidget(surface0), "reopened_wnd0.png");
        QCOMPARE(handle->ToggleRecord(0), 0);

        // 4. cam2 vanishes: the window waits; it comes back and plays,
        // and records again.
        QCOMPARE(Control(m_sim, "vanish", "cam2", true), 0);
        QVERIFY2(WaitUntil([&] { return w0->Reconnect(); }, 60000), "the window waits for its device");
        QVERIFY(WaitUntil([&] { return page->Message(0) == Tr("Tip.Connecting device now"); }, 30000));
        Save(GrabWidget(surface0), "offline.png");
        QElapsedTimer back;
        back.start();
        QCOMPARE(Control(m_sim, "vanish", "cam2", false), 0);
        QVERIFY2(WaitUntil([&] {
            if (w0->Reconnect() || w0->State() != 1)
                return false;
            a = GrabWidget(surface0);
            QTest::qWait(700);
            b = GrabWidget(surface0);
            return ShowsVideo(a) && ShowsVideo(b) && a != b;
        }, 60000), "window 0 plays again within 60 s");
        m_report["reconnectSeconds"] = double(back.elapsed()) / 1000.0;
        Save(a, "reconnected_a.png");
        Save(b, "reconnected_b.png");
        const qint64 before = FolderBytes(records);
        QVERIFY2(WaitUntil([&] { return FolderBytes(records) > before + 20000; }, 30000),
                 qPrintable(QStringLiteral("recording restarts (start requests %1, window records %2)")
                                .arg(SentOf(LMSG_START_RECORD).size())
                                .arg(w0->Recording())));
        // The PTZ panel follows the active window 0: line scan started from
        // its toggle (the camera's answer checks it).
        auto* ptz = qobject_cast<PTZContralWidget*>(window->m_pRTMonitorOption->PtzPanel());
        QVERIFY(ptz);
        window->slot_freshRtMonitor(0);
        QVERIFY2(WaitUntil([&] { return ptz->Pad()->isEnabled() && ptz->LineScanToggle()->isEnabled(); }, 10000),
                 "the PTZ panel is on for the playing window");
        QTest::mouseClick(ptz->LineScanToggle(), Qt::LeftButton, Qt::NoModifier, ptz->LineScanToggle()->rect().center());
        QVERIFY2(WaitUntil([&] {
            PtzToggleState toggles;
            return store->GetPtzToggleState(CDataManager::ChannelKey(cam2, 0), toggles) == 0
                   && toggles.Word[PTZ_TOGGLE_ACTION] == 1 && ptz->LineScanToggle()->isChecked();
        }, 30000), "line scan runs and its toggle shows it");
        // Close it with the tool bar's Stop (the recording question is
        // answered OK): window empty, and the PTZ panel with it: every button
        // but the speed slider and the two combos disabled, every toggle
        // unchecked, the presets 1 to 255.
        QMetaObject::invokeMethod(page->Grid()->Widget(), "sig_OnWndBtnClick", Qt::DirectConnection, Q_ARG(int, 0),
                                  Q_ARG(Btn_type_EX, BTN_STOP));
        QCOMPARE(w0->State(), 0);
        QCOMPARE(hub->m_activeLiveWnd.load(), 0);
        const QList<QWidget*> ptzButtons = {ptz->Pad(), ptz->ZoomIn(), ptz->ZoomOut(), ptz->IrisOpen(),
                                            ptz->IrisClose(), ptz->FocusNear(), ptz->FocusFar(), ptz->GotoPreset(),
                                            ptz->SetupButton(), ptz->CruiseToggle(), ptz->LineScanToggle(),
                                            ptz->PatternToggle(), ptz->LightToggle(), ptz->WiperToggle()};
        const QList<CPushButton*> ptzToggles = {ptz->CruiseToggle(), ptz->LineScanToggle(), ptz->PatternToggle(),
                                                ptz->LightToggle(), ptz->WiperToggle(), ptz->Pad()->m_btnCenter};
        QString panelState;
        const bool panelOff = WaitUntil([&] {
            panelState.clear();
            for (QWidget* b : ptzButtons)
                if (b->isEnabled())
                    panelState += QStringLiteral(" enabled:") + b->objectName() + b->metaObject()->className();
            for (CPushButton* t : ptzToggles)
                if (t->isChecked())
                    panelState += QStringLiteral(" checked:") + t->objectName() + QString::number(t->Id());
            for (int i = 0; i < ptz->PresetCombo()->count(); ++i)
                if (ptz->PresetCombo()->itemText(i) != QString::number(i + 1))
                    panelState += QStringLiteral(" preset item %1 reads %2").arg(i).arg(ptz->PresetCombo()->itemText(i));
            if (ptz->PresetCombo()->count() != 255)
                panelState += QStringLiteral(" %1 presets").arg(ptz->PresetCombo()->count());
            return panelState.isEmpty();
        }, 10000);
        QVERIFY2(panelOff, qPrintable("after Stop the PTZ panel still shows:" + panelState));
        QVERIFY(ptz->SpeedSlider()->isEnabled() && ptz->PresetCombo()->isEnabled() && ptz->CruiseCombo()->isEnabled());
        Save(GrabWidget(ptz), "ptz_after_stop.png");
        m_report["ptzOffAfterStop"] = true;
        // The tree's icon is back.
        QVERIFY(WaitUntil([&] {
            int now = -1;
            CDeviceTreeWidget::IconCell(cam2Channel, row, now);
            return now == closedIcon;
        }, 30000));

        // 5. Open all of the recorder in the main stream: the layout grows
        // to 8, eight windows play; window 1 dragged onto window 3.
        page->setPageNum(4);
        page->slot_setActiveWnd(0);
        QTRY_COMPARE_WITH_TIMEOUT(hub->m_activeLiveWnd.load(), 0, 10000);
        Tree_Item_Node nvrNode;
        nvrNode.NodeType = NODE_DEVICE;
        nvrNode.ID = uint32_t(nvr);
        QStringList texts;
        for (const LiveTreeActions::MenuItem& m : LiveTreeActions::MenuOf(nvrNode))
            texts << QString::number(m.code);
        QVERIFY2(texts.contains(QString::number(LiveMenus::TMA_OPEN_ALL_MAIN)), qPrintable(texts.join(' ')));
        LiveTreeActions::Run(LiveMenus::TMA_OPEN_ALL_MAIN, nvrNode, treePorts);
        QCOMPARE(hub->m_liveWndCount.load(), 8);
        QVERIFY2(WaitUntil([&] {
            for (int n = 0; n < 8; ++n)
                if (hub->PreviewWindow(n)->State() != 1 || !ShowsVideo(GrabWidget(page->Grid()->Surface(n))))
                    return false;
            return true;
        }, 90000), "eight windows play");
        Save(GrabWidget(page), "open_all.png");
        QMetaObject::invokeMethod(page->Grid()->Widget(), "sig_ChangeWnd", Qt::DirectConnection, Q_ARG(int, 1),
                                  Q_ARG(int, 3));
        const QList<LogicMsg> swaps = SentOf(LMSG_EXCHANGE_WINDOWS);
        QCOMPARE(swaps.size(), 1);
        QCOMPARE(swaps[0].Word(10), 1);
        QCOMPARE(swaps[0].Word(11), 3);
        m_report["exchange"] = true;
        for (int n : {1, 3}) {
            QWidget* s = page->Grid()->Surface(n);
            QVERIFY2(PlaysVideo(GrabOf(s), a, b, 30000), "both windows still play");
        }
        Save(GrabWidget(page), "exchanged.png");
    }
};

QTEST_MAIN(TestE2eLive)
#include "tst_e2e_live.moc"
