// CPlayBackDlg: the window itself: its ports, form and look, children and
// their wiring, the page buttons, the tool box, full screen, minimise,
// maximise and close, and the device and group notices of the main window.
#include "pages/playback/PlayBackDlg.h"

#include "ui_PlayBackDlg.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "media/RenderWindow.h"
#include "pages/live/LiveGrid.h"
#include "pages/playback/DevRecordSearchWidget.h"
#include "pages/playback/DownloadList.h"
#include "pages/playback/LocalRecordSearchWidget.h"
#include "pages/playback/PlaybackGrid.h"
#include "pages/playback/SearchResultFrame.h"
#include "pages/shell/InstalledPorts.h"
#include "pages/shell/SurfaceReport.h"
#include "platform/ObjectRegistry.h"
#include "widgets/ToolBox.h"

#include <QButtonGroup>
#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <mutex>

// Ports have to be installed before a page is made with the parent alone: that constructor takes a
// copy, and a later install does not reach a page already built.
void CPlayBackDlg::InstallPorts(const PlaybackPagePorts& ports)
{
    ::InstalledPorts<PlaybackPagePorts>::Install(ports);
}

PlaybackPagePorts CPlayBackDlg::InstalledPorts()
{
    return ::InstalledPorts<PlaybackPagePorts>::Get();
}

CPlayBackDlg::CPlayBackDlg(QWidget* parent) : CPlayBackDlg(parent, InstalledPorts()) {}

// The order of the steps counts: the ports and the handle come first, since the children take
// them, then the grid, and last the connections, which need all these objects to exist.
CPlayBackDlg::CPlayBackDlg(QWidget* parent, const PlaybackPagePorts& ports)
    : QDialog(parent), m_ports(ports), m_ui(new Ui::CPlayBackDlg),
      m_timeline(CPlayWndInfo::kTimelineSeconds, 0x80808080u)
{
    // Ports left out get a default here: menu, link opening, clock, cache folder and grid. The
    // rest, such as ask and chooseFile, may stay empty and are tested where they are used.
    if (!m_ports.runMenu)
        m_ports.runMenu = [](QMenu* menu, const QPoint& at) { return menu->exec(at); };
    if (!m_ports.openUrl)
        m_ports.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    if (!m_ports.now)
        m_ports.now = [] { return QDateTime::currentDateTime(); };
    if (!m_ports.cacheFolder)
        m_ports.cacheFolder = [] { return QStandardPaths::writableLocation(QStandardPaths::CacheLocation); };
    if (!m_ports.makeGrid)
        m_ports.makeGrid = [](QWidget* p) { return LiveGrids::MakePlaybackGrid(p); };
    // Set before BuildChildren, which passes the handle on to the search panel and the download
    // list.
    m_handle = m_ports.handle ? m_ports.handle : CPlaybackHandle::Instance();
    // Without a send port the handle keeps the sender it already has.
    if (m_ports.send)
        m_handle->SetSender(m_ports.send);
    RegisterPlaybackTypes();
    // Qt needs a type registered by name before a queued signal can carry it, so this stands ahead
    // of the connections.
    qRegisterMetaType<Btn_type_EX>("Btn_type_EX");

    // 1-4: the form, its look, a frameless window over the main window.
    m_fullScreen = false;
    m_ui->setupUi(this);
    BuildLook();
    // The place to return to from the maximised state, until on_maxBtn_clicked saves a newer one.
    m_normalGeometry = parent ? parent->geometry() : geometry();
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // 5-7: the tool box with both search panels, the grid, the download list.
    BuildChildren();
    BuildGrid();
    // 8: the page buttons.
    BuildPageButtons();
    // 10: the request handle calls back through this page.
    m_handle->SetPage(this);
    // The timer is made but not started; slot_BtnClicked starts it with the first clip.
    m_clipWatch = new QTimer(this);
    m_clipWatch->setInterval(1000);
    connect(m_clipWatch, &QTimer::timeout, this, &CPlayBackDlg::WatchClipRecords);
    // 11: the connections.
    Connect();
}

// The handle is cut off first, so that it does not call back into a page half taken down.
CPlayBackDlg::~CPlayBackDlg()
{
    if (m_handle)
        m_handle->SetPage(nullptr);
    CAppContext* hub = CAppContext::Instance();
    // A record is unbound if it still points to this page's surface. One that has since been bound
    // to another view is left as it is.
    for (int w = 0; w < kWindowCount && m_grid; ++w) {
        CPlayWndInfo* record = hub->PlaybackWindow(w);
        if (record && record->View() && record->View() == m_grid->Surface(w))
            hub->BindPlaybackWindow(nullptr, 0, w);
    }
    // These keys were entered by BuildGrid; left in the registry they would lead to surfaces that
    // no longer exist.
    for (uint32_t key : m_surfaceKeys)
        CObjectRegistry::Unregister(key);
    // The result table has no parent, so Qt does not delete it with the page.
    delete m_searchResult;
}

// Lays the style's sizes, margins, pictures and sheets over the form. Sizes of 0 or less leave the
// form's own value in place.
void CPlayBackDlg::BuildLook()
{
    CAppContext* hub = CAppContext::Instance();
    const CUiStyle& style = hub->Style();
    hub->SetupPictureButton(m_ui->Minibtn, QStringLiteral("MainWig_Min_Btn"));
    hub->SetupPictureButton(m_ui->closeBtn, QStringLiteral("MainWig_Close_Btn"));
    hub->SetupPictureButton(m_ui->maxBtn, QStringLiteral("MainWig_MaxNorm_Chk"));
    if (style.m_sysButtonWidth > 0 && style.m_sysButtonHeight > 0)
        m_ui->sysButton->setFixedSize(style.m_sysButtonWidth, style.m_sysButtonHeight);
    if (style.m_singleSysButtonWidth > 0 && style.m_singleSysButtonHeight > 0)
        for (CPictureButton* b : {m_ui->Minibtn, m_ui->maxBtn, m_ui->closeBtn})
            b->setFixedSize(style.m_singleSysButtonWidth, style.m_singleSysButtonHeight);
    m_ui->m_sysbtnLayout->setSpacing(style.m_sysButtonSpacing);
    int l = 0, t = 0, r = 0, b = 0, spacing = 0;
    hub->MainMargins(l, t, r, b);
    hub->MainSpacing(spacing);
    m_ui->m_gridLayout->setContentsMargins(l, t, r, b);
    m_ui->m_gridLayout->setSpacing(spacing);
    if (style.m_playbackSideWidth > 0)
        m_ui->left->setFixedWidth(style.m_playbackSideWidth);
    m_ui->leftLayout->setContentsMargins(style.m_playbackSideMargins[0], style.m_playbackSideMargins[1],
                                         style.m_playbackSideMargins[2], style.m_playbackSideMargins[3]);
    // A non-zero m_leftRightSpacing puts the side panel on the right. The flag is kept, since
    // mouseMoveEvent must know at which edge to bring the panel back.
    m_sideRight = style.m_leftRightSpacing != 0;
    if (m_sideRight) {
        // Both widgets are taken out before they are put back, so the display area lands in column
        // 0 and the panel in column 1 without sharing a cell.
        m_ui->m_gridLayout->removeWidget(m_ui->left);
        m_ui->m_gridLayout->removeWidget(m_ui->m_disPlayWidget);
        m_ui->m_gridLayout->addWidget(m_ui->m_disPlayWidget, 0, 0);
        m_ui->m_gridLayout->addWidget(m_ui->left, 0, 1);
    }

    m_ui->left->setStyleSheet(QStringLiteral("QWidget#left{%1}").arg(hub->StyleValue(QStringLiteral("MultiView/MAIN_BKGround"))));
    m_ui->topWiget->setStyleSheet(hub->StyleValue(QStringLiteral("/MultiView/mainwidget_topWiget")));
    m_ui->tabWidget_3->setStyleSheet(hub->StyleValue(QStringLiteral("/MultiView/mainwidget_tabWidget")));
    m_ui->statusBar->setStyleSheet(hub->StyleValue(QStringLiteral("/MultiView/mainwidget_statusBar")));
    m_ui->m_disPlayWidget->setStyleSheet(QStringLiteral("QWidget#m_disPlayWidget{%1}")
                                             .arg(hub->StyleValue(QStringLiteral("/MultiView/MAIN_CTGround"))));
    m_ui->m_topWidget->setStyleSheet(QStringLiteral("QWidget#m_topWidget{background-image:url(%1);}")
                                         .arg(hub->IconPath(QStringLiteral("titleBack"))));
    const QString logoPath = CDataManager::Instance()->ProgramFolder() + QStringLiteral("/../Resources/NVRLogoText.png");
    // The picture is loaded here for its size alone; the style sheet below paints it from the
    // path. If it cannot be loaded, the form keeps its own heights.
    const QPixmap logo(logoPath);
    m_ui->TextLogoWidget->setStyleSheet(QStringLiteral("QWidget{background-image:url(%1);}").arg(logoPath));
    if (!logo.isNull()) {
        m_ui->TextLogoWidget->setFixedHeight(logo.height());
        m_ui->TextLogoWidget->setMinimumWidth(logo.width());
        m_ui->m_topWidget->setFixedHeight(logo.height());
    }
    // Through this filter eventFilter hears of a resized title bar and moves the system buttons to
    // its right end.
    m_ui->m_topWidget->installEventFilter(this);
    m_ui->TextLogoWidget->installEventFilter(this);

    m_ui->tabpage_fullScreen->setText(Tr("Tab.FullScreen"));
    if (m_sideRight && hub->OemType() == 1) {
        m_ui->horizontalLayout_3->removeWidget(m_ui->tabpage_fullScreen);
        m_ui->horizontalLayout_3->insertWidget(6, m_ui->tabpage_fullScreen);
    } else if (!m_sideRight && hub->OemType() == 2) {
        m_ui->TextLogoWidget->setMinimumSize(465, 40);
    }
}

// Makes the tool box with its three pages, the result table and the download list. It runs before
// BuildGrid, whose first ShowWindows already sends a signal to the device panel.
void CPlayBackDlg::BuildChildren()
{
    m_toolBox = new CMyToolBox(m_ui->left);
    m_ui->leftLayout->addWidget(m_toolBox);
    // Every part prompts through the page's own prompt box.
    const AskPort ask = [this](const QString& text, const QString& title, bool okOnly, int icon) {
        return Ask(text, title, okOnly, icon);
    };
    // The result table floats above the window: a top-level frame of its own.
    m_searchResult = new CSearchResultFrame(nullptr);
    m_searchResult->hide();
    m_searchResult->SetAsk(ask);
    // The lambda reads m_downloadList when a task is added, not now, so it may be given before the
    // list is made further down.
    m_searchResult->SetAddDownload([this](DownloadTask* task) { return AddDownloadTask(task); });

    m_devRecordSearch = new CDevRecordSearchWidget(this);
    m_devRecordSearch->hide();
    m_devRecordSearch->SetHandle(m_handle);
    m_devRecordSearch->SetAsk(ask);
    // Connected here and not in Connect, so the panel also learns the window count that BuildGrid
    // sets.
    connect(this, &CPlayBackDlg::sig_ShowwndNo, m_devRecordSearch, &CDevRecordSearchWidget::slot_ShowWndNo);
    m_devRecordSearch->show();
    // The order of the pages is relied on elsewhere: slot_BtnClicked and slot_StartTimePlayback
    // take index 0 for the device search.
    m_toolBox->AddItem(Tr("Playback.Device record"), m_devRecordSearch, 0);
    m_localRecordSearch = new CLocalRecordSearchWidget(this);
    m_localRecordSearch->SetAsk(ask);
    m_toolBox->AddItem(Tr("Playback.Local record"), m_localRecordSearch, 0);
    // This page is an empty stand in the tool box. Choosing it makes slot_switPage put the
    // download list into the main area.
    m_toolBox->AddItem(Tr("Playback.Download list"), new QWidget(this), 0);
    // Done before the page change is connected, so slot_switPage does not run while the grid and
    // the download list are still missing.
    m_toolBox->setCurrentItem(0);

    // The list gets the same handle and prompt as the panels, so a download goes through the
    // handle that reports its progress.
    DownloadListPorts lists;
    lists.handle = m_handle;
    lists.ask = ask;
    m_downloadList = new CDownloadList(m_ui->m_disPlayWidget, lists);
    m_downloadList->hide();
}

void CPlayBackDlg::BuildGrid()
{
    m_grid.reset(m_ports.makeGrid ? m_ports.makeGrid(this) : nullptr);
    // Without a grid widget the page still opens: m_videoPane stays unset, Connect skips its
    // signals and no surfaces are bound.
    if (!m_grid || !m_grid->Widget())
        return;
    m_videoPane = m_grid->Widget();
    m_videoPane->setObjectName(QStringLiteral("PlaybackGrid"));
    ShowWindows(kWindowCount);
    m_ui->verticalLayout->addWidget(m_videoPane);
    // Remembers what fills the main area, so slot_switPage can take it out before putting
    // something else in.
    m_mainAreaWidget = m_videoPane;
    // 9: every window's surface is bound to its playback window record, by
    // the key of its render window (decode ports draw into it by that key).
    CAppContext* hub = CAppContext::Instance();
    for (int w = 0; w < kWindowCount; ++w) {
        QWidget* surface = m_grid->Surface(w);
        if (!surface)
            continue;
        // The key is noted for the destructor, which takes it out of the registry. A window
        // without a surface is skipped and gets no key.
        const uint32_t key = SurfaceReport::AttachSurface(surface, this);
        m_surfaceKeys.push_back(key);
        hub->BindPlaybackWindow(surface, key, w);
    }
}

// The place in the array is the button's id and the page number sent with sig_changeMainPage; 1 is
// this page. Reordering the arrays changes the meaning of those numbers.
void CPlayBackDlg::BuildPageButtons()
{
    static const char* const kKeys[6] = {"Playback.Monitor",     "Playback.Playback", "Playback.UserManage",
                                          "Playback.DeviceManage", "Playback.Business", "Playback.SystemManage"};
    m_pageButtons = new QButtonGroup(this);
    QToolButton* buttons[6] = {m_ui->tabpage_Monitor,   m_ui->tabpage_PlayBack,       m_ui->tabpage_PersonnelManage,
                               m_ui->tabpage_DevManage, m_ui->tabpage_BusinessManage, m_ui->tabpage_SystemManage};
    for (int i = 0; i < 6; ++i) {
        buttons[i]->setText(Tr(kKeys[i]));
        buttons[i]->setCheckable(true);
        m_pageButtons->addButton(buttons[i], i);
    }
    m_pageButtons->setExclusive(true);
    m_ui->tabpage_PlayBack->setChecked(true);
    CDataManager* store = CDataManager::Instance();
    // Without admin rights user management is hidden and three further buttons depend on rights.
    // The monitor and system buttons are not touched.
    if (!store->IsAdmin()) {
        m_ui->tabpage_PersonnelManage->hide();
        m_ui->tabpage_DevManage->setVisible(store->HasRight(POWER_DEVICE_MANAGE));
        m_ui->tabpage_PlayBack->setVisible(store->HasRight(POWER_PLAYBACK));
        // One of the four rights is enough to keep the business button.
        m_ui->tabpage_BusinessManage->setVisible(store->HasRight(POWER_MONITOR_PLAN) || store->HasRight(POWER_BACKUP)
                                                 || store->HasRight(POWER_ALARM_LINK) || store->HasRight(POWER_EMAP));
    }
}

// Joins the tool box, page buttons, handle, grid, panels and result table to this page. It comes
// last because each sender and receiver must exist by then.
void CPlayBackDlg::Connect()
{
    // The signal is overloaded; the cast picks the form that carries the page widget, as
    // slot_switPage expects.
    connect(m_toolBox, static_cast<void (CMyToolBox::*)(QWidget*)>(&CMyToolBox::currentItemChanged), this,
            &CPlayBackDlg::slot_switPage);
    connect(m_pageButtons, &QButtonGroup::idClicked, this,
            &CPlayBackDlg::slot_btnClicked);
    connect(m_handle, &CPlaybackHandle::sig_activeWnd, this, &CPlayBackDlg::slot_onActiveWnd);
    connect(m_ui->tabpage_fullScreen, &QToolButton::clicked, this, &CPlayBackDlg::slot_fullScreen);
    // The grid is known here as a plain QWidget, so its signals are joined by text. Names and
    // argument types must match to the letter, and a mismatch shows up at run time, not when
    // building.
    if (m_videoPane) {
        QWidget* g = m_videoPane;
        connect(g, SIGNAL(sig_activeWnd(int)), this, SLOT(slot_onActiveWnd(int)));
        connect(g, SIGNAL(sig_SliderMoved(int,int)), this, SLOT(slot_SliderMoved(int,int)));
        connect(g, SIGNAL(sig_VoiceChanged(int,int)), this, SLOT(slot_VoiceChange(int,int)));
        connect(g, SIGNAL(sig_OnWndBtnClick(int,Btn_type_EX)), this, SLOT(slot_BtnClicked(int,Btn_type_EX)));
        connect(g, SIGNAL(sig_OnRightMouseClick(int)), this, SLOT(slot_OnRBtnWnd(int)));
        connect(g, SIGNAL(sig_RectanglePoint(int,QPoint,QPoint)), this, SLOT(slot_RectanglePoint(int,QPoint,QPoint)));
        connect(g, SIGNAL(sig_SelectRegion(int,QPoint,QPoint)), this, SLOT(slot_PlaybackRange(int,QPoint,QPoint)));
        // The signal carries a number the slot does not take; Qt drops surplus arguments.
        connect(g, SIGNAL(sig_TimerSliderdbClicked(int)), this, SLOT(slot_StartTimePlayback()));
        connect(g, SIGNAL(sig_TimerSliderReleased(int)), this, SLOT(slot_SeekTimePlayback(int)));
    }
    // On one thread these connections act as direct calls, so the slot is done when the emit
    // returns. The prompt below is the exception.
    connect(this, &CPlayBackDlg::sig_wndPose, this, &CPlayBackDlg::slot_SetWndPose);
    // Prompts show after the answer was handled.
    connect(this, &CPlayBackDlg::sig_Messagebox, this, &CPlayBackDlg::slot_Messagebox, Qt::QueuedConnection);
    connect(this, &CPlayBackDlg::sig_ShowDevRecords, m_searchResult, &CSearchResultFrame::slot_InsertRecords);
    connect(this, &CPlayBackDlg::sig_ResetWndBtnStatus, this, &CPlayBackDlg::slot_ResetWndBtnStatus);
    connect(this, &CPlayBackDlg::sig_SetSpeedInfo, this, &CPlayBackDlg::slot_SetSpeedInfo);
    connect(this, &CPlayBackDlg::sig_SetWndBtnStatus, this, &CPlayBackDlg::slot_SetWndBtnStatus);
    connect(this, &CPlayBackDlg::sig_SetWndMessage, this, &CPlayBackDlg::slot_SetWndMessage);
    connect(this, &CPlayBackDlg::sig_ClearSearchResult, m_searchResult, &CSearchResultFrame::slot_ClearResult);
    connect(this, &CPlayBackDlg::sig_FlushDownLoadStatus, this, &CPlayBackDlg::slot_FlushDownLoadStatus);
    connect(m_searchResult, &CSearchResultFrame::sig_startfilePlayback, this, &CPlayBackDlg::slot_StartFilePlayback);
    connect(m_searchResult, &CSearchResultFrame::sig_ShowDevQueryResult, m_devRecordSearch,
            &CDevRecordSearchWidget::slot_ShowLastQueryResult);
    // Signal joined to signal: a clear asked for by the local panel takes the same way as one from
    // OnQueryResult.
    connect(m_localRecordSearch, &CLocalRecordSearchWidget::sig_ClearResult, this, &CPlayBackDlg::sig_ClearSearchResult);
    connect(m_localRecordSearch, &CLocalRecordSearchWidget::sig_setWndPose, this, &CPlayBackDlg::slot_SetWndPose);
    connect(m_devRecordSearch, &CDevRecordSearchWidget::sig_Searched, m_searchResult, &CSearchResultFrame::slot_onSearched);
    connect(m_localRecordSearch, &CLocalRecordSearchWidget::sig_Searched, m_searchResult,
            &CSearchResultFrame::slot_onSearched);
    connect(m_devRecordSearch, &CDevRecordSearchWidget::sig_changePlaybakViewType, this,
            &CPlayBackDlg::slot_changePlaybakViewType);
    connect(m_devRecordSearch, &CDevRecordSearchWidget::sig_chanelListChange, m_searchResult,
            &CSearchResultFrame::slot_chanelListChange);
    // Table and page both listen to the change of channel. Qt calls them in the order of
    // connection, the table first.
    connect(m_devRecordSearch, &CDevRecordSearchWidget::sig_chanelListChange, this, &CPlayBackDlg::slot_chanelListChange);
    // Direct by request, so the table has handled the records before the emit returns to the local
    // panel.
    connect(m_localRecordSearch, &CLocalRecordSearchWidget::sig_InsertRecords, m_searchResult,
            &CSearchResultFrame::slot_InsertRecords, Qt::DirectConnection);
    connect(m_devRecordSearch, &CDevRecordSearchWidget::sig_showSearchResult, this, &CPlayBackDlg::slot_ShowSearchResult);
    connect(m_localRecordSearch, &CLocalRecordSearchWidget::sig_showSearchResult, this,
            &CPlayBackDlg::slot_ShowSearchResult);
}

// ---- small helpers --------------------------------------------------------------------

int CPlayBackDlg::Ask(const QString& text, const QString& title, bool okOnly, int iconKind)
{
    // Without an ask port there is no box, and the answer is 0.
    return m_ports.ask ? m_ports.ask(text, title, okOnly, iconKind) : 0;
}

int CPlayBackDlg::AskKey(const char* textKey)
{
    return Ask(Tr(textKey), Tr("System.Prompt"), true, 0);
}

QDateTime CPlayBackDlg::Now() const
{
    return m_ports.now ? m_ports.now() : QDateTime::currentDateTime();
}

// The number lives in the application context, not in the page; slot_onActiveWnd writes it.
int CPlayBackDlg::ActiveWindow() const
{
    return CAppContext::Instance()->m_activePlaybackWnd.load();
}

// May return null, which callers test before use.
CPlayWndInfo* CPlayBackDlg::Window(int window) const
{
    return CAppContext::Instance()->PlaybackWindow(window);
}

bool CPlayBackDlg::GroupPlays() const
{
    return m_handle->SyncGroup();
}

// Grid and device panel are told together, so the panel's idea of the layout does not drift from
// what is shown. Calling the grid directly would leave the panel out.
void CPlayBackDlg::ShowWindows(int count)
{
    if (m_grid)
        m_grid->SetShowWndNo(count);
    emit sig_ShowwndNo(count);
}

// Returns null for a page number that has no button.
QToolButton* CPlayBackDlg::TabButton(int page) const
{
    return m_pageButtons ? qobject_cast<QToolButton*>(m_pageButtons->button(page)) : nullptr;
}

bool CPlayBackDlg::AddDownloadTask(DownloadTask* task)
{
    return m_downloadList->AddTask(task);
}

// ---- showing, page buttons, tool box ----------------------------------------------------

void CPlayBackDlg::ShowAt(const QRect& geometry, bool fullScreen)
{
    // The given geometry is set before showing. When leaving full screen, ApplyFullScreen replaces
    // it with the main window's geometry if that port is installed.
    setGeometry(geometry);
    show();
    ApplyFullScreen(fullScreen);
    // In full screen the title bar may have been hidden when the mouse left it, so it is brought
    // back each time the page is shown.
    m_ui->topWiget->show();
    raise();
    activateWindow();
}

// setChecked does not raise the clicked signal, so the geometry is not changed here; picture state
// 4 goes with checked, 0 with unchecked.
void CPlayBackDlg::SetMaxButtonChecked(bool checked)
{
    m_ui->maxBtn->setChecked(checked);
    m_ui->maxBtn->ShowState(checked ? 4 : 0);
}

bool CPlayBackDlg::MaxButtonChecked() const
{
    return m_ui->maxBtn->isChecked();
}

// Id 1 is this page itself, so a click on its own button changes nothing.
void CPlayBackDlg::slot_btnClicked(int id)
{
    if (id == 1)
        return;
    // Stopped before hiding, or the playbacks would go on with nobody seeing them.
    m_handle->CloseAllWindows();
    hide();
    m_searchResult->hide();
    emit sig_changeMainPage(id);
    // The exclusive group has moved the mark to the clicked button. It is put back so the page
    // shows its own button the next time it opens.
    m_ui->tabpage_PlayBack->setChecked(true);
}

// Swaps what fills the main area: the video grid for the two search panels, the download list for
// the third page. The old widget is hidden as well, since removing it from the layout leaves it
// visible.
void CPlayBackDlg::slot_switPage(QWidget* page)
{
    if (m_mainAreaWidget) {
        m_mainAreaWidget->hide();
        m_ui->verticalLayout->removeWidget(m_mainAreaWidget);
    }
    if (page == m_devRecordSearch || page == m_localRecordSearch) {
        if (m_videoPane) {
            m_ui->verticalLayout->addWidget(m_videoPane);
            m_videoPane->show();
        }
        // Null when there is no grid; the test at the top allows for that on the next change.
        m_mainAreaWidget = m_videoPane;
        // The view depends on which panel is open, so it is worked out again after the change.
        UpdatePlaybackViewType();
    } else {
        m_ui->verticalLayout->addWidget(m_downloadList);
        m_downloadList->show();
        m_mainAreaWidget = m_downloadList;
    }
}

void CPlayBackDlg::slot_ShowSearchResult()
{
    m_searchResult->show();
    m_searchResult->raise();
}

// The device panel names the view itself here, past the rules of UpdatePlaybackViewType, which set
// it anew at their next run.
void CPlayBackDlg::slot_changePlaybakViewType(int type)
{
    if (m_grid)
        m_grid->ChangePlaybackViewType(type);
}

// ---- minimise, maximise, close, full screen -------------------------------------------------

void CPlayBackDlg::on_Minibtn_clicked()
{
    showMinimized();
}

void CPlayBackDlg::on_maxBtn_clicked(bool checked)
{
    if (checked) {
        // Saved before the window grows, or the way back would lead to the maximised size.
        m_normalGeometry = geometry();
        QScreen* screen = QGuiApplication::primaryScreen();
        // The available area leaves out task bars and the like. Without a screen the window keeps
        // its size.
        if (screen)
            setGeometry(screen->availableGeometry());
    } else {
        setGeometry(m_normalGeometry);
    }
}

// The page is hidden, not destroyed, so it can be shown again with its panels as they were.
void CPlayBackDlg::on_closeBtn_clicked()
{
    m_handle->CloseAllWindows();
    hide();
}

// The main window changes first: on the way back ApplyFullScreen asks for its geometry and must
// get the one after the change.
void CPlayBackDlg::slot_fullScreen(bool on)
{
    if (m_ports.mainFullScreen)
        m_ports.mainFullScreen(on);
    ApplyFullScreen(on);
}

void CPlayBackDlg::ApplyFullScreen(bool on)
{
    // With tracking on, mouse moves arrive without a pressed button, which mouseMoveEvent needs to
    // notice the screen edge. The grid may be missing, hence the null test.
    for (QWidget* w : {static_cast<QWidget*>(this), m_ui->m_disPlayWidget, m_videoPane, static_cast<QWidget*>(m_downloadList)})
        if (w)
            w->setMouseTracking(on);
    m_ui->tabpage_fullScreen->setChecked(on);
    // The filter on these widgets lets eventFilter see the mouse leave a panel. Qt keeps a filter
    // once per object, so switching on twice does not double it.
    QWidget* filtered[] = {m_ui->m_disPlayWidget, m_ui->topWiget, m_ui->left, m_downloadList};
    if (on) {
        for (QWidget* w : filtered)
            w->installEventFilter(this);
        // The side panel is hidden at once, the title bar goes when the mouse leaves it; both come
        // back from mouseMoveEvent.
        showFullScreen();
        m_fullScreen = true;
        m_ui->tabpage_fullScreen->setText(Tr("Tab.ExitFullScreen"));
        m_ui->left->hide();
    } else {
        for (QWidget* w : filtered)
            w->removeEventFilter(this);
        // Back to a normal window first, then to the place of the main window, so that place is
        // the one that stays.
        showNormal();
        if (m_ports.mainGeometry)
            setGeometry(m_ports.mainGeometry());
        m_fullScreen = false;
        m_ui->tabpage_fullScreen->setText(Tr("Tab.FullScreen"));
        m_ui->left->show();
        m_ui->topWiget->show();
    }
}

// In full screen the title bar returns when the mouse is in the top three pixel rows, 0 to 2.
void CPlayBackDlg::mouseMoveEvent(QMouseEvent* event)
{
    if (m_fullScreen) {
        if (event->pos().y() < 3)
            m_ui->topWiget->show();
        // With the panel on the right and a width of 1920 the edge starts at x 1918; on the left
        // it is x 0 to 2.
        const bool atSide = m_sideRight ? event->pos().x() > width() - 3 : event->pos().x() < 3;
        if (atSide)
            m_ui->left->show();
    }
    QDialog::mouseMoveEvent(event);
}

bool CPlayBackDlg::eventFilter(QObject* watched, QEvent* event)
{
    // The counterpart of mouseMoveEvent: a panel brought out at the edge goes away when the mouse
    // leaves it. Outside full screen both stay.
    if (m_fullScreen && event->type() == QEvent::Leave) {
        if (watched == m_ui->topWiget)
            m_ui->topWiget->hide();
        else if (watched == m_ui->left)
            m_ui->left->hide();
    }
    // Keeps the buttons one pixel off the right end: a bar of 1000 with buttons of 120 places them
    // at 879.
    if (watched == m_ui->m_topWidget && event->type() == QEvent::Resize)
        m_ui->sysButton->move(m_ui->m_topWidget->width() - m_ui->sysButton->width() - 1, 0);
    // Events that move a video surface lead to a fresh report for the windows. The event itself
    // still goes on to the base class.
    if (SurfaceReport::MovesSurfaces(event->type()))
        ReportSurfaces();
    return QDialog::eventFilter(watched, event);
}

void CPlayBackDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // After the base class, when the page is being shown and the surfaces have their places.
    ReportSurfaces();
}

// The page stands for a page of the main window: Escape does not hide it (a
// dialog's Escape would, leaving the live view under it and the playbacks
// running unseen). The page is left by its page buttons and its close button,
// which stop every playback first.
void CPlayBackDlg::keyPressEvent(QKeyEvent* event)
{
    // Escape with a modifier still goes to the dialog. Accepting the plain key keeps it from
    // travelling on to a parent.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CPlayBackDlg::ReportSurfaces()
{
    if (!m_grid)
        return;
    for (int w = 0; w < kWindowCount; ++w)
        SurfaceReport::Report(m_grid->Surface(w), this);
}

// ---- device and group notices -----------------------------------------------------------------

void CPlayBackDlg::slot_InsertDev(long device, int which)
{
    // Here 0 means the device panel and other values the local one, unlike the bits used by the
    // two slots below.
    if (which == 0)
        m_devRecordSearch->AddDevice(int(device));
    else
        m_localRecordSearch->AddDevice(device);
}

void CPlayBackDlg::slot_DelGroupDev(long device, long group, int which)
{
    // The bits of which can be combined: 1 is the device panel, 2 the local panel, 3 both.
    if (which & 1) {
        m_devRecordSearch->RemoveDevice(int(device), int(group));
        for (int w = 0; w < kWindowCount; ++w) {
            CPlayWndInfo* wnd = Window(w);
            // State 2 is the one that plays from a device; windows playing local files go on when
            // a device is removed.
            if (!wnd || wnd->State() != 2 || wnd->DevId() != int(device))
                continue;
            // One group window on the removed device ends the whole group. All windows are closed
            // then, so there is nothing left to look for.
            if (GroupPlays()) {
                m_handle->CloseAllWindows();
                break;
            }
            m_handle->CloseWindow(w);
            ResetWindowButtons(w);
        }
    }
    if (which & 2)
        m_localRecordSearch->RemoveDevice(device, group);
}

void CPlayBackDlg::slot_EditGroup(long group, int which)
{
    // The bits are those of slot_DelGroupDev: 1 for the device panel, 2 for the local one.
    if (which & 1)
        m_devRecordSearch->RenameGroup(int(group));
    if (which & 2)
        m_localRecordSearch->RenameGroup(group);
}

// The local panel alone is told of the change; playbacks and the device panel are left as they
// are.
void CPlayBackDlg::slot_UpDateDevice(long device)
{
    m_localRecordSearch->UpdateDevice(device);
}
