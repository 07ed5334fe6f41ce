#pragma once
// CPlayBackDlg: the playback page, a frameless top-level dialog that the main
// window lays exactly over itself. It carries its own copy of the top bar
// (logo, page buttons, full screen, minimise, maximise, close), a side panel
// with a tool box of three items (device record search, local record search,
// download list) and a main area with either the nine-window playback grid
// or the download list. It owns the result table (a frame of its own,
// hidden until asked for).
//
// Every playback request goes through the playback request handle, which
// keeps the nine playback window records of the state hub; the page
// registers itself with the handle (IPlaybackPage) and forwards the grid's
// buttons, sliders and menus to it, shows the answers and events of the
// logic layer, paints the day time line of a search and names the capture
// pictures and clips it writes.
//
// What it uses of the main window comes as PlaybackPagePorts (the installed
// ones, or those its owner sets): an empty entry gets a default that shows
// nothing and sends nothing.
//
// Threads: GUI thread only. The main window queues the answers (402-408),
// the playback event 7 and the decode-password notice onto the GUI thread
// before it calls OnResponse, OnEvent and SetWindowMessage.

#include <QDialog>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>
#include <vector>

#include "core/LogicMsg.h"
#include "core/VantorTypes.h"
#include "logic/PlaybackHandle.h"
#include "pages/playback/PlaybackMetaTypes.h"
#include "pages/shell/PagePorts.h"

class CDevRecordSearchWidget;
class CDownloadList;
class CLocalRecordSearchWidget;
class CMyToolBox;
class CPlayWndInfo;
class CSearchResultFrame;
class IPlaybackGrid;
class QAction;
class QButtonGroup;
class QMenu;
class QTimer;
class QToolButton;
struct DownloadTask;

namespace Ui {
class CPlayBackDlg;
}

struct PlaybackPagePorts {
    // The send path the playback request handle uses (SendMsgToLogic).
    // Default: the handle's own (as the main window set it).
    std::function<int(LogicMsg& msg)> send;
    // The prompt box: 1 after OK. Default: 0 (as if cancelled).
    AskPort ask;
    // Runs a menu at a position and returns the triggered action. Default:
    // QMenu::exec.
    MenuPort runMenu;
    // Asks for a file. Default: nothing chosen.
    FileChooserPort chooseFile;
    // Opens a file with the desktop's viewer. Default: QDesktopServices.
    std::function<bool(const QUrl& url)> openUrl;
    // Puts the main window into or out of full screen. Default: nothing.
    std::function<void(bool on)> mainFullScreen;
    // The main window's geometry (full screen off). Default: the page's own.
    std::function<QRect()> mainGeometry;
    // The local time of file names. Default: the system clock.
    std::function<QDateTime()> now;
    // The folder of fetched device pictures. Default: the cache location.
    std::function<QString()> cacheFolder;
    // The grid (kind playback, 9 windows) with the page as parent. Default:
    // the grid library's.
    std::function<IPlaybackGrid*(QWidget* parent)> makeGrid;
    // The request handle. Default: CPlaybackHandle::Instance().
    CPlaybackHandle* handle = nullptr;
};

class CPlayBackDlg : public QDialog, public IPlaybackPage
{
    Q_OBJECT
public:
    static constexpr int kWindowCount = 9;
    enum { MENU_REGION_ENLARGE = 3 };

    static void InstallPorts(const PlaybackPagePorts& ports);
    static PlaybackPagePorts InstalledPorts();

    // With the installed ports, or with the given ones.
    explicit CPlayBackDlg(QWidget* parent = nullptr);
    CPlayBackDlg(QWidget* parent, const PlaybackPagePorts& ports);
    ~CPlayBackDlg() override;

    void ShowAt(const QRect& geometry, bool fullScreen);
    void SetMaxButtonChecked(bool checked);
    bool MaxButtonChecked() const;
    QToolButton* TabButton(int page) const;
    bool AddDownloadTask(DownloadTask* task);

    // The main window's dispatcher (on the GUI thread).
    int OnResponse(const LogicMsg* kept, const LogicMsg* response);
    void OnEvent(const LogicMsg* event);
    void SetWindowMessage(int window, const QString& text);

    // IPlaybackPage: the request handle's calls.
    void ResetWindowButtons(int window) override;
    void PostDownloadStatus(int playId, int state, const QString& text) override;

    // Capture (kind 1) and clip (kind 2) paths of a window; false, with a
    // message when the path would not fit, or nothing when the device is gone.
    bool BuildFileName(int kind, int window, QString& path, int type);
    void SetWindowButton(int window, int button, int state);
    void UpdatePlaybackViewType();
    void ApplyFullScreen(bool on);

    // Parts, for the main window and tests.
    IPlaybackGrid* Grid() const { return m_grid.get(); }
    CDevRecordSearchWidget* DeviceSearch() const { return m_devRecordSearch; }
    CLocalRecordSearchWidget* LocalSearch() const { return m_localRecordSearch; }
    CSearchResultFrame* ResultTable() const { return m_searchResult; }
    CDownloadList* Downloads() const { return m_downloadList; }
    CMyToolBox* ToolBox() const { return m_toolBox; }
    QWidget* MainAreaWidget() const { return m_mainAreaWidget; }
    const std::vector<uint32_t>& Timeline() const { return m_timeline; }
    bool IsFullScreen() const { return m_fullScreen; }
    CPlaybackHandle* Handle() const { return m_handle; }
    Ui::CPlayBackDlg* Form() const { return m_ui.get(); }

signals:
    void sig_wndPose(int window, unsigned long position, bool byTime);
    void sig_Messagebox(QString title, QString text);
    void sig_ShowDevRecords(VG_Record_Result_Info set);
    void sig_ResetWndBtnStatus(int window);
    void sig_SetSpeedInfo(int window, int speed);
    void sig_changeMainPage(int page);
    void sig_SetWndBtnStatus(int window, Btn_type_EX button, int state);
    void sig_SetWndMessage(int window, QString text);
    void sig_FlushDownLoadStatus(unsigned long playId, int state, QString text);
    void sig_ClearSearchResult();
    void sig_ShowwndNo(int count);

public slots:
    void slot_onActiveWnd(int window);
    void slot_SliderMoved(int window, int value);
    void slot_VoiceChange(int window, int volume);
    void slot_BtnClicked(int window, Btn_type_EX button);
    void slot_InsertDev(long device, int which);
    void slot_DelGroupDev(long device, long group, int which);
    void slot_SetWndPose(int window, unsigned long position, bool byTime);
    void slot_Messagebox(QString title, QString text);
    void slot_ResetWndBtnStatus(int window);
    void slot_SetWndBtnStatus(int window, Btn_type_EX button, int state);
    void slot_SetWndMessage(int window, QString text);
    void slot_SetSpeedInfo(int window, int speed);
    void slot_btnClicked(int id);
    void slot_switPage(QWidget* page);
    void slot_FlushDownLoadStatus(unsigned long playId, int state, QString text);
    void slot_UpDateDevice(long device);
    void slot_StartFilePlayback(Series_Play_Info_t info);
    void slot_StartTimePlayback();
    void slot_SeekTimePlayback(int window);
    void slot_ShowSearchResult();
    void slot_chanelListChange(long device, int channel, QDateTime start, QDateTime end, int searchId);
    void slot_fullScreen(bool on);
    void on_maxBtn_clicked(bool checked);
    void slot_changePlaybakViewType(int type);
    void slot_OnRBtnWnd(int window);
    void slot_OnMenuTriggered(QAction* action);
    void slot_PlaybackRange(int window, QPoint p1, QPoint p2);
    void slot_RectanglePoint(int window, QPoint p1, QPoint p2);
    void slot_EditGroup(long group, int which);

private slots:
    void on_Minibtn_clicked();
    void on_closeBtn_clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildLook();
    void BuildChildren();
    void BuildGrid();
    void BuildPageButtons();
    void Connect();
    void OnQueryResult(const LogicMsg& kept, const LogicMsg& answer);
    void OnProgress(const LogicMsg& event);
    void ShowResultSet(const VG_Record_Result_Info& set, int64_t day);
    void ClearTimeline();
    void ShowWindowPosition(int window, unsigned long position, bool byTime);
    void ShowWindows(int count);
    int Ask(const QString& text, const QString& title, bool okOnly = true, int iconKind = 0);
    int AskKey(const char* textKey);
    QDateTime Now() const;
    int ActiveWindow() const;
    CPlayWndInfo* Window(int window) const;
    void ReportSurfaces();
    bool GroupPlays() const;
    // Every second while a window records a clip: a clip whose file a write
    // error ended (a full drive, ...) is stopped, its button off, and the
    // operator told why.
    void WatchClipRecords();

    PlaybackPagePorts m_ports;
    std::unique_ptr<Ui::CPlayBackDlg> m_ui;
    // The handle may go before the page (shut-down frees it first).
    QPointer<CPlaybackHandle> m_handle;
    CDevRecordSearchWidget* m_devRecordSearch = nullptr;
    CLocalRecordSearchWidget* m_localRecordSearch = nullptr;
    std::unique_ptr<IPlaybackGrid> m_grid;
    QWidget* m_videoPane = nullptr;
    CSearchResultFrame* m_searchResult = nullptr;
    CDownloadList* m_downloadList = nullptr;
    QRect m_normalGeometry;
    QButtonGroup* m_pageButtons = nullptr;
    CMyToolBox* m_toolBox = nullptr;
    QWidget* m_mainAreaWidget = nullptr;
    std::vector<uint32_t> m_timeline;
    int m_lastQueryDevice = 0;
    int m_lastQueryChannel = 0;
    bool m_fullScreen = false;
    bool m_sideRight = false;
    int m_previousWindow = 0;
    std::vector<uint32_t> m_surfaceKeys;
    QTimer* m_clipWatch = nullptr;
};
