// CMainWidget: the frame: layout from the style values, the title-bar
// buttons, full screen with its reveal edges, the event filter, the key
// menu and the version text.
#include "app/MainWidget.h"

#include "ui_MainWidget.h"

#include "app/ChangePW.h"
#include "app/DialogStyle.h"
#include "app/LockDlg.h"
#include "app/MenuSeam.h"
#include "app/TipsDlg.h"
#include "app/VersionDlg.h"
#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "pages/alarms/AlarmNoticeBar.h"
#include "pages/live/DisplayWidget.h"
#include "platform/FileVersion.h"
#include "standins/Loadmeter/Loadmeter.h"
#include "widgets/PictureButton.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QLayout>
#include <QScreen>
#include <QTimer>

// Puts the style values of the application context into the widgets: centre background, option
// panel width and margins, side of the panel, outer margins, then the two layout changes that
// depend on the OEM type. The layouts named here must already exist.
void CMainWidget::ApplyFrameStyle()
{
    CAppContext* hub = CAppContext::Instance();
    const CUiStyle& style = hub->Style();
    m_ui->CenterWidget->setStyleSheet(
        QStringLiteral("QWidget#CenterWidget{%1}").arg(hub->StyleValue(QStringLiteral("/MultiView/MAIN_CTGround"))));
    // The style text may carry its own closing semicolon. One is cut, so "red;" becomes "red" and
    // the rule below reads "border: 1px solid red".
    QString border = style.m_borderColorText;
    if (border.endsWith(QLatin1Char(';')))
        border.chop(1);
    // The rule names the frame by type and object name, which keeps the border off the child
    // widgets; a bare border rule would cascade to them.
    const QString frame = QStringLiteral("QFrame#CMainWidget{border: 1px solid %1}").arg(border);
    m_ui->OptionWidget->setFixedWidth(style.m_mainSideWidth);
    m_ui->vLayout_option->setContentsMargins(style.m_mainSideMargins[0], style.m_mainSideMargins[1],
                                             style.m_mainSideMargins[2], style.m_mainSideMargins[3]);
    const bool sideRight = style.m_leftRightSpacing != 0;
    // A non-zero m_leftRightSpacing puts the option panel on the right. addWidget appends, so both
    // widgets are taken out and the centre is added first, the panel after it.
    if (sideRight) {
        m_ui->horizontalLayout->removeWidget(m_ui->OptionWidget);
        m_ui->horizontalLayout->removeWidget(m_ui->CenterWidget);
        m_ui->horizontalLayout->addWidget(m_ui->CenterWidget);
        m_ui->horizontalLayout->addWidget(m_ui->OptionWidget);
    }
    int left = 0, top = 0, right = 0, bottom = 0, space = 0;
    hub->MainMargins(left, top, right, bottom);
    hub->MainSpacing(space);
    m_ui->horizontalLayout->setContentsMargins(left, top, right, bottom);
    m_ui->horizontalLayout->setSpacing(space);
    const int oem = hub->OemType();
    if (oem == 1 && sideRight) {
        // The button leaves the row before it goes back in, so index 6 counts the row's items
        // without it.
        m_ui->horizontalLayout_3->removeWidget(m_ui->m_btnFullScreen);
        m_ui->horizontalLayout_3->insertWidget(6, m_ui->m_btnFullScreen);
    } else if (oem == 2 && !sideRight) {
        m_ui->TextLogoWidget->setMinimumSize(465, 40);
    }
    setStyleSheet(frame);
}

void CMainWidget::on_Minibtn_clicked()
{
    showMinimized();
}

// Maximising here is a plain geometry change to the work area; the window state stays normal. The
// geometry must be saved before the window grows, as it is what the second click restores. With
// none saved yet, unchecking leaves the window as it is.
void CMainWidget::on_maxBtn_clicked(bool checked)
{
    if (checked) {
        m_normalGeometry = geometry();
        if (QScreen* screen = QGuiApplication::primaryScreen())
            setGeometry(screen->availableGeometry());
    } else if (m_normalGeometry.isValid()) {
        setGeometry(m_normalGeometry);
    }
}

void CMainWidget::changeEvent(QEvent* event)
{
    // The window system's maximise request acts like the maximise button:
    // the work area, not the whole screen.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized) && !m_bFullScreen) {
        // Clearing the flag raises another change event, which then fails the test above and goes
        // to the base class. Without this step the window would keep the system's maximised state.
        setWindowState(windowState() & ~Qt::WindowMaximized);
        // setChecked does not emit clicked, so the slot is called by hand. As the button is
        // toggled, a second maximise request restores the saved geometry.
        m_ui->maxBtn->setChecked(!m_ui->maxBtn->isChecked());
        on_maxBtn_clicked(m_ui->maxBtn->isChecked());
        if (isMinimized())
            showNormal();
        return;
    }
    QFrame::changeEvent(event);
}

void CMainWidget::on_m_btnFullScreen_clicked(bool checked)
{
    ShowFullScreen(checked);
}

// Enters or leaves full screen. The button's check mark, its text and m_bFullScreen all follow the
// argument, so the title button and the playback page's port can both call this.
void CMainWidget::ShowFullScreen(bool full)
{
    // Without tracking, Qt sends move events only while a button is held, and mouseMoveEvent could
    // not reveal the hidden bars.
    setMouseTracking(full);
    m_ui->topWiget->setVisible(!full);
    m_ui->maxBtn->SetEnabled(!full);
    m_ui->m_btnFullScreen->setChecked(full);
    if (full) {
        // The filter lets eventFilter hide each bar again when the mouse leaves it. It is removed
        // on the way out, as the bars must stay in the normal window.
        m_ui->topWiget->installEventFilter(this);
        m_ui->OptionWidget->installEventFilter(this);
        showFullScreen();
    } else {
        m_ui->topWiget->removeEventFilter(this);
        m_ui->OptionWidget->removeEventFilter(this);
        showNormal();
    }
    m_bFullScreen = full;
    m_ui->m_btnFullScreen->setText(Tr(full ? "Tab.ExitFullScreen" : "Tab.FullScreen"));
    // Full screen starts with the panel hidden. On leaving, it comes back just for the live page,
    // since the other centre pages hide it.
    if (full)
        m_ui->OptionWidget->hide();
    else if (m_pCurrentPage && m_pCurrentPage == static_cast<QWidget*>(m_pDisplayWidget))
        m_ui->OptionWidget->show();
}

// Reveals the bars at the screen edges in full screen. The top bar answers to y 0 to 2 and a left
// panel to x 0 to 2; a right panel in a window 1920 wide answers to x above 1917, that is 1918 and
// 1919.
void CMainWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_bFullScreen) {
        const QPoint p = event->pos();
        if (p.y() < 3)
            m_ui->topWiget->show();
        const bool sideRight = CAppContext::Instance()->Style().m_leftRightSpacing != 0;
        if ((!sideRight && p.x() < 3) || (sideRight && p.x() > width() - 3))
            m_ui->OptionWidget->show();
    }
    QFrame::mouseMoveEvent(event);
}

// Watches several child widgets and acts on the side: no case swallows its event, and all end in
// the base class call.
bool CMainWidget::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Leave:
        if (watched == m_ui->topWiget || watched == m_ui->OptionWidget)
            static_cast<QWidget*>(watched)->hide();
        break;
    case QEvent::Resize:
        if (watched == m_ui->m_topWidget)
            m_ui->sysButton->move(m_ui->m_topWidget->width() - m_ui->sysButton->width() - 1, 0);
        // The load meter is in no layout, so it is moved by hand whenever the status bar moves or
        // changes size. In a 1000 by 690 window a meter of 180 by 25 goes to (820, 665). It is
        // null until the live page is first built.
        if (watched == m_ui->statusBar && m_pCpuLoad)
            m_pCpuLoad->move(width() - m_pCpuLoad->width(), height() - m_pCpuLoad->height());
        break;
    case QEvent::Move:
        if (watched == m_ui->statusBar && m_pCpuLoad)
            m_pCpuLoad->move(width() - m_pCpuLoad->width(), height() - m_pCpuLoad->height());
        break;
    case QEvent::LayoutRequest:
        // The page's needs changed (another page, another business entry):
        // the window takes its own size again once its layout has settled.
        if (watched == this)
            QTimer::singleShot(0, this, &CMainWidget::KeepOwnSize);
        break;
    case QEvent::MouseButtonPress:
        if (watched == m_ui->TextLogoWidget && CAppContext::Instance()->OemType() == 0
            && static_cast<QMouseEvent*>(event)->pos().x() < 200)
            ShowVersionInfo();
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

// Brings the window back to m_ownSize after a page change. It does nothing while no size is
// recorded or while a maximised or full-screen state decides the size.
void CMainWidget::KeepOwnSize()
{
    if (!m_ownSize.isValid() || m_bFullScreen || m_ui->maxBtn->isChecked() || isMaximized() || isFullScreen())
        return;
    // Applies any pending layout work now, so that minimumSize below reflects the new page.
    if (layout())
        layout()->activate();
    // The larger value wins in each direction: an own size of 1000 by 700 with a minimum of 1100
    // by 600 gives 1100 by 700.
    const QSize wanted = m_ownSize.expandedTo(minimumSize());
    if (size() != wanted)
        resize(wanted);
}

// The numbers stored in the actions are the ones slot_ButtonClick switches on, so both places must
// change together. The menu is a local object and is gone once this method returns.
void CMainWidget::slot_KeyBtnClick()
{
    QMenu menu(this);
    menu.addAction(Tr("LoginOut"))->setData(410);
    if (CDataManager::Instance()->IsAdmin())
        menu.addAction(Tr("ChangePassWord"))->setData(411);
    menu.addAction(Tr("LockScreen"))->setData(412);
    connect(&menu, &QMenu::triggered, this, &CMainWidget::slot_ButtonClick);
    MenuSeam::Run(&menu, QCursor::pos());
}

void CMainWidget::slot_ButtonClick(QAction* action)
{
    if (!action)
        return;
    switch (action->data().toInt()) {
    case 410: {
        // Automatic login is off from now on, whatever the answer.
        CDataManager* store = CDataManager::Instance();
        store->m_settings.AutoLogin = false;
        store->SaveSettings();
        // Answer 1 means yes. The second argument false skips the close routine's own question,
        // since the user has just been asked.
        if (TipsDlg::Ask(Tr("Tip.Are you sure to Logout?"), Tr("System.Prompt"), false, 0) == 1)
            on_closeBtn_clicked(true, false);
        break;
    }
    case 411: {
        ChangePW dlg;
        dlg.exec();
        break;
    }
    case 412: {
        LockDlg lock;
        lock.exec();
        break;
    }
    default:
        break;
    }
}

QString CMainWidget::VersionText() const
{
    return FileVersion::Line(QString()) + FileVersion::Line(Tr("Larder3.exe"), QStringLiteral("Larder3"))
           + FileVersion::Line(Tr("Tabard"), QStringLiteral("libTabard.so")) + QStringLiteral("\r\n\t")
           + Tr("Version.Closing");
}

void CMainWidget::ShowVersionInfo()
{
    VersionDlg box;
    box.ShowVersion(VersionText());
}
