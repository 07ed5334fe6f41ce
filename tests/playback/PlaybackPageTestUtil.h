/*
 * Setup builds a store, a request handle and a page whose ports lead back into the fixture, so
 * what the page sends, asks or opens ends up in plain containers a test can read. The test drives
 * the page from the other side: it emits the grid's signals, or passes answers and events straight
 * to the page through Respond and Event. Setup has to succeed before either is used, and Teardown
 * takes the page down while the recorders its ports write to are still alive. The store, the
 * registry and the playback windows are shared by the whole process, so both ends of a test reset
 * them.
 */
#pragma once
// Fixtures of the playback page tests: a stand-in grid that records what the
// page asks of it and lets a test play its signals, and a page built on the
// program tree with a data store of two logged-in devices, a request handle
// whose sender records, and ports that record prompts and answer the file
// chooser and menus by script.

#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/PlayWndInfo.h"
#include "core/Tr.h"
#include "device/PlaybackRegistry.h"
#include "logic/PlaybackHandle.h"
#include "pages/playback/PlayBackDlg.h"
#include "pages/playback/PlaybackGrid.h"
#include "tests/pages/PagesTestUtil.h"
#include "tests/playback/PlaybackTestUtil.h"

// PlaybackGridFor takes this class as its template argument, so names and signatures here have to
// fit what that template uses.
class FakePlaybackGrid : public QWidget
{
    Q_OBJECT
public:
    explicit FakePlaybackGrid(QWidget* parent) : QWidget(parent)
    {
        // The surfaces are children of the grid, which deletes them; the vector only borrows the
        // pointers.
        for (int i = 0; i < 9; ++i) {
            auto* s = new QWidget(this);
            s->setObjectName(QStringLiteral("surface%1").arg(i));
            surfaces.push_back(s);
        }
    }
    void* GetHWND(int n) { return n >= 0 && n < 9 ? surfaces[size_t(n)] : nullptr; }
    void SetShowWndNo(int n) { shown.push_back(n); }
    void ResetWnd(int n) { ++resets[n]; }
    void SetWndBtnState(int n, Btn_type_EX b, int state) { buttons[{n, int(b)}] = state; }
    void SetToolBtnEnable(bool e, bool a) { toolEnabled = e; audioEnabled = a; }
    void SetVoiceValue(int n, int v) { voice[n] = v; }
    void SetMessage(int n, QString t) { messages[n] = t; }
    // Keeps every value in order, so a test can check the whole course of a slider; voice, speed
    // and messages keep just the latest per window.
    void SetProgressValue(int n, int v) { progress[n].push_back(v); }
    void SetSpeedInfo(int n, int s) { speed[n] = s; }
    void ChangePlaybackViewType(PlaybackViewType t) { viewType = int(t); }
    void SetFunctionParam(int n, int m) { functions[n] = m; }
    // The buffer must hold 86400 entries, one per second of a day (01:00:00 is index 3600). It is
    // copied, so the caller may reuse it. A null pointer leaves the old timeline in place but
    // still counts as a call.
    void SetTimerPeriod(unsigned int* c)
    {
        if (c)
            timeline.assign(c, c + 86400);
        ++timelineSets;
    }
    void SetTimerSliderPose(short& h, short& m, short& s) { pose = {h, m, s}; }
    // Only the start can be scripted, through selected; the end is fixed at 23:59:59.
    void GetSelectedTime(short& h, short& m, short& s, short& eh, short& em, short& es)
    {
        h = short(selected[0]);
        m = short(selected[1]);
        s = short(selected[2]);
        eh = 23;
        em = 59;
        es = 59;
    }

    std::vector<QWidget*> surfaces;
    std::vector<int> shown;
    std::map<int, int> resets;
    std::map<std::pair<int, int>, int> buttons;
    bool toolEnabled = false, audioEnabled = false;
    std::map<int, int> voice, speed, functions;
    std::map<int, QString> messages;
    std::map<int, std::vector<int>> progress;
    int viewType = -1;
    std::vector<unsigned int> timeline;
    int timelineSets = 0;
    std::vector<int> pose;
    int selected[3] = {0, 0, 0};

signals:
    void sig_activeWnd(int n);
    void sig_OnRightMouseClick(int n);
    void sig_OnWndBtnClick(int n, Btn_type_EX button);
    void sig_SliderMoved(int n, int value);
    void sig_RectanglePoint(int n, QPoint from, QPoint to);
    void sig_SelectRegion(int n, QPoint from, QPoint to);
    void sig_VoiceChanged(int n, int volume);
    void sig_TimerSliderdbClicked(int n);
    void sig_TimerSliderReleased(int n);
};

struct PageFixture {
    QTemporaryDir dir;
    std::unique_ptr<CPlaybackHandle> handle;
    std::unique_ptr<CPlayBackDlg> page;
    FakePlaybackGrid* grid = nullptr;
    std::vector<LogicMsg> sent;
    QStringList prompts;
    QString fileAnswer;
    // The page's clock reads this at each call, so a test can move the time while the page is
    // open. Setup does not reset it.
    QDateTime now = QDateTime(QDate(2024, 5, 1), QTime(13, 4, 5));
    int devA = 0, devB = 0;
    int sendResult = 0;
    // The page gets the grid library's own playback grid (with its tool bar)
    // in place of the stand-in; grid stays null then.
    bool realGrid = false;

    // The store (two devices logged in: "Gate" 4 channels, "Yard" 4
    // channels) and the settings' folders inside the test folder.
    bool Setup()
    {
        if (!dir.isValid())
            return false;
        sent.clear();
        prompts.clear();
        opened.clear();
        fileAnswer.clear();
        // Setup clears the scripted answers, so a test sets sendResult and fileAnswer after it;
        // realGrid has to be set before.
        sendResult = 0;
        PagesTest::UseProgramTree();
        if (!PagesTest::FreshStore(dir))
            return false;
        devA = PagesTest::AddDevice("Gate", "10.0.0.1", 0, 11);
        devB = PagesTest::AddDevice("Yard", "10.0.0.2", 0, 12);
        SystemSettings& s = CDataManager::Instance()->m_settings;
        s.PicturePath = dir.filePath(QStringLiteral("pictures"));
        s.HandleRecordPath = dir.filePath(QStringLiteral("clips"));
        s.RemoteRecordPath = dir.filePath(QStringLiteral("downloads"));
        s.PicBMP = 0;
        s.RecordType = 0;
        CPlaybackRegistry::Instance()->Clear();
        for (int w = 0; w < 9; ++w)
            CAppContext::Instance()->PlaybackWindow(w)->Reset();
        CAppContext::Instance()->m_activePlaybackWnd = 0;
        handle = std::make_unique<CPlaybackHandle>(CAppContext::Instance());
        PlaybackPagePorts ports;
        ports.handle = handle.get();
        ports.send = [this](LogicMsg& m) {
            // The number is assigned before the copy is stored, so a recorded request carries the
            // same seq as the caller's message. It is recorded even when sendResult is not 0.
            m.seq = CAppContext::Instance()->NextRequestSeq();
            sent.push_back(m);
            return sendResult;
        };
        ports.ask = [this](const QString& text, const QString&, bool, int) {
            prompts << text;
            return 1;
        };
        ports.chooseFile = [this](QWidget*, const FileChoiceRequest&) { return fileAnswer; };
        ports.runMenu = [](QMenu* menu, const QPoint&) -> QAction* {
            // Picks the first action, and value(0) gives null for an empty menu, which is then
            // returned without a trigger.
            QAction* a = menu->actions().value(0);
            if (a)
                a->trigger();
            return a;
        };
        ports.openUrl = [this](const QUrl& url) {
            opened << url;
            return true;
        };
        ports.now = [this] { return now; };
        ports.cacheFolder = [this] { return dir.filePath(QStringLiteral("cache")); };
        grid = nullptr;
        if (!realGrid)
            ports.makeGrid = [this](QWidget* parent) {
                grid = new FakePlaybackGrid(parent);
                return new PlaybackGridFor<FakePlaybackGrid>(grid);
            };
        CPlayBackDlg::InstallPorts(ports);
        page.reset(new CPlayBackDlg(nullptr));
        // The installed ports are static and their lambdas hold this fixture, so empty ones
        // replace them once the page is built; a page created later cannot reach a fixture that is
        // gone.
        CPlayBackDlg::InstallPorts(PlaybackPagePorts());
        return realGrid ? page->Grid() != nullptr : grid != nullptr;
    }
    void Teardown()
    {
        // The page goes before the handle because its ports carry a bare pointer to it; the store
        // goes last.
        page.reset();
        handle.reset();
        CPlaybackRegistry::Instance()->Clear();
        for (int w = 0; w < 9; ++w)
            CAppContext::Instance()->PlaybackWindow(w)->Reset();
        CDataManager::DestroyInstance();
    }

    QList<QUrl> opened;

    // Returns copies in sending order, which stay valid while sent grows.
    std::vector<LogicMsg> Sent(int command) const
    {
        std::vector<LogicMsg> out;
        for (const LogicMsg& m : sent)
            if (m.command == command)
                out.push_back(m);
        return out;
    }
    // Hands the page the answer of a sent request.
    void Respond(const LogicMsg& request, int result)
    {
        const LogicMsg answer = PlaybackAnswer(request, result);
        page->OnResponse(&request, &answer);
    }
    // A playback event 7 (sub 3 progress or 7 broken off).
    void Event(int sub, int kind, int playId, int position)
    {
        LogicMsg e;
        e.Clear();
        e.command = LMSG_PLAYBACK_EVENT;
        e.kind = LMSG_KIND_NOTIFY;
        e.SetWord(4, sub);
        e.SetWord(5, kind);
        e.SetWord(10, playId);
        e.SetWord(11, position);
        page->OnEvent(&e);
    }
    CPlayWndInfo* Wnd(int n) const { return CAppContext::Instance()->PlaybackWindow(n); }
};

inline RecordFileInfo PageEntry(int device, int channel, int type, int64_t start, int64_t end, int sizeKiB = 100,
                                const char* name = "rec.dav")
{
    return MakeEntry(device, channel, type, start, end, sizeKiB, name);
}

// The result depends on the machine's time zone: 01:00 on 1 January 1970 gives 3600 in UTC and 0
// one hour east of it.
inline int64_t LocalSecs(const QDate& d, const QTime& t)
{
    return QDateTime(d, t, Qt::LocalTime).toSecsSinceEpoch();
}
