/*
 * Builds the tabbed tool area and its "more" page. A tab click reaches slot_tabChange, which
 * creates the page on first use, takes the old one out of the grid and puts the new one in its
 * place; pages stay alive afterwards and keep their state. The more page sends its commands
 * through the live control port, but draws its backup toggle from the shared backup state in the
 * application context. Colour values from the logic side are passed on as a signal only while they
 * belong to the camera in the active window.
 */
#include "pages/live/ptz/ToolsWidget.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/PlayWndInfo.h"
#include "core/Tr.h"
#include "pages/live/ptz/ColorControlWidget.h"
#include "pages/live/ptz/LiveControlPort.h"
#include "pages/live/ptz/PlanTaskContralWidget.h"
#include "pages/shell/PageWiring.h"
#include "widgets/PictureButton.h"

#include "ui_ToolsMoreWidget.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {

// The side panel's width less its margins 0 and 2: 260 with margins of 5 and 5 gives 250. A style
// without these values can give 0 or less, so both callers fix their width only for a positive
// result.
int SideWidth()
{
    const CUiStyle& style = CAppContext::Instance()->Style();
    return style.m_mainSideWidth - style.m_mainSideMargins[0] - style.m_mainSideMargins[2];
}

QIcon Icon(const char* key)
{
    const QString path = CAppContext::Instance()->IconPath(QString::fromUtf8(key));
    // A missing file gives an empty icon, so the button simply shows no picture.
    return QFileInfo(path).isFile() ? QIcon(path) : QIcon();
}

} // namespace

// ---- more page ------------------------------------------------------------------

CToolsMoreWidget::CToolsMoreWidget(QWidget* parent)
    : QWidget(parent), m_ui(new Ui::CToolsMoreWidget)
{
    CAppContext* hub = CAppContext::Instance();
    m_ui->setupUi(this);
    m_lbEMap = m_ui->m_lbEMap;
    m_btnEmap = m_ui->m_btnEmap;
    m_lbAlarmLink = m_ui->m_lbAlarmLink;
    m_btnAlarm = m_ui->m_btnAlarm;
    m_lbRdPlan = m_ui->m_lbRdPlan;
    m_btnStoragePlan = m_ui->m_btnStoragePlan;
    m_lbEMap->setText(Tr("Tools.E-Map"));
    m_lbAlarmLink->setText(Tr("Tools.AlarmLink:"));
    m_lbRdPlan->setText(Tr("Tools.TimeRecord"));
    m_btnEmap->setIcon(Icon("map"));
    m_btnAlarm->setIcon(Icon("alarm"));
    // This variant draws the toggle from an on and an off picture in its own buttons folder
    // instead of the shared picture-button style.
    if (hub->OemType() == 2) {
        const QString buttons = hub->ButtonsFolder();
        m_btnStoragePlan->setStyleSheet(
            QStringLiteral("QToolButton{border:0px;border-radius:5px;background-image:url(%1off.png);}"
                           "QToolButton:checked{background-image:url(%1on.png);}")
                .arg(buttons));
        setStyleSheet(QStringLiteral("color:rgb(255,255,255);"));
    } else {
        hub->SetupPictureButton(m_btnStoragePlan, QStringLiteral("MainWig_onOFF_Chk"));
    }

    ILiveControlPort* port = LiveControl::Port();
    // The rights are read once, when the page is built; a later change of rights does not reach
    // these buttons.
    m_btnEmap->setEnabled(port->HasRight(POWER_EMAP));
    m_btnAlarm->setEnabled(port->HasRight(POWER_ALARM_LINK));
    m_btnStoragePlan->SetEnabled(port->HasRight(POWER_BACKUP));
    // A first value from the settings. CToolsWidget calls RefreshActiveWindow right after building
    // the page, which replaces it with the real backup state.
    m_btnStoragePlan->setChecked(CDataManager::Instance()->m_settings.StartRecordPlan);
    const int width = SideWidth();
    if (width > 0)
        setFixedWidth(width);

    connect(m_btnEmap, &QToolButton::clicked, this, &CToolsMoreWidget::slot_ShowEmap);
    connect(m_btnAlarm, &QToolButton::clicked, this, &CToolsMoreWidget::slot_ShowAlarmViewPane);
    connect(m_btnStoragePlan, &QToolButton::clicked, this, &CToolsMoreWidget::slot_ChangeStoragePlan);
    // The main window reports every change of the backup state.
    for (QWidget* w = parent; w; w = w->parentWidget())
        if (PageWiring::Connect(w, "sig_BackStatusChange()", this, "slot_ChangeBackUpBtn()"))
            break;
}

CToolsMoreWidget::~CToolsMoreWidget() = default;

void CToolsMoreWidget::RefreshActiveWindow(int)
{
    slot_ChangeBackUpBtn();
}

void CToolsMoreWidget::slot_ShowEmap()
{
    LiveControl::Port()->ShowEmap();
}

void CToolsMoreWidget::slot_ShowAlarmViewPane()
{
    emit sig_showAlarmViewPane();
}

void CToolsMoreWidget::slot_ChangeStoragePlan(bool)
{
    ILiveControlPort* port = LiveControl::Port();
    // The command depends on the backup state and not on the button's checked flag, which the
    // click has already flipped. Any other state sends nothing, and the refresh below puts the
    // toggle back.
    switch (CAppContext::Instance()->m_backupState.load()) {
    case BACKUP_STOPPED:
        port->StartBackup(true);
        break;
    case BACKUP_RUNNING:
        port->PauseBackup();
        break;
    case BACKUP_PAUSED:
        port->ResumeBackup();
        break;
    default:
        break;
    }
    // The click does not decide: the state does, once the program replied.
    slot_ChangeBackUpBtn();
}

void CToolsMoreWidget::slot_ChangeBackUpBtn()
{
    // Paused and stopped both show as off. setChecked does not emit clicked, so this refresh
    // cannot trigger slot_ChangeStoragePlan and send a command.
    m_btnStoragePlan->setChecked(CAppContext::Instance()->m_backupState.load() == BACKUP_RUNNING);
}

// ---- tool widget ------------------------------------------------------------------

CToolsWidget::CToolsWidget(QWidget* parent)
    : QFrame(parent)
{
    CAppContext* hub = CAppContext::Instance();
    m_layout = new QGridLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    // Makes one checkable tab and puts it in the exclusive group, which unchecks the others when
    // one is chosen.
    auto tab = [this](const char* key, const char* name) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromUtf8(name));
        b->setCheckable(true);
        b->setText(Tr(key));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_group->addButton(b);
        return b;
    };
    m_btnPlanTask = tab("Tools.PlanTask", "m_btnPlanTask");
    m_btnColor = tab("Tools.ColorContral", "m_btnColor");
    m_btnMore = tab("Tools.More", "m_btnMore");
    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(0);
    barLayout->addWidget(m_btnColor);
    barLayout->addWidget(m_btnPlanTask);
    barLayout->addWidget(m_btnMore);
    bar->setStyleSheet(hub->StyleValue(QStringLiteral("/MultiView/RtMonitor_ToolsBtnGroup")));
    m_layout->addWidget(bar, 0, 0, 1, 4);
    m_layout->setAlignment(Qt::AlignTop);
    // The width of 241 is a fallback: setFixedWidth below replaces it when the style gives a
    // positive side width, while the height of 150 stays.
    setFixedSize(241, 150);
    setMaximumHeight(150);
    setObjectName(QStringLiteral("ToolsWidget"));
    if (hub->OemType() == 2)
        setStyleSheet(QStringLiteral("background:rgb(0,0,0);"));
    else
        setStyleSheet(QStringLiteral("QFrame#ToolsWidget{%1}")
                          .arg(hub->StyleValue(QStringLiteral("/MultiView/MAIN_BKGround"))));
    const int width = SideWidth();
    if (width > 0)
        setFixedWidth(width);
    m_btnColor->setChecked(true);
    // setChecked does not emit buttonClicked, so the first page has to be opened by hand.
    slot_tabChange(m_btnColor);
    connect(m_group, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            &CToolsWidget::slot_tabChange);
}

CToolsWidget::~CToolsWidget() = default;

void CToolsWidget::slot_tabChange(QAbstractButton* button)
{
    QWidget* page = nullptr;
    if (button == m_btnPlanTask) {
        // Built without a parent; adding it to the grid below makes this widget its parent, and so
        // its owner.
        if (!m_pPlanTask)
            m_pPlanTask = new CPlanTaskContralWidget;
        page = m_pPlanTask;
    } else if (button == m_btnColor) {
        if (!m_pColor)
            m_pColor = new CColorControlWidget(this);
        page = m_pColor;
    } else if (button == m_btnMore) {
        if (!m_pMore) {
            m_pMore = new CToolsMoreWidget(this);
            m_pMore->RefreshActiveWindow(CAppContext::Instance()->m_activeLiveWnd);
            connect(m_pMore, &CToolsMoreWidget::sig_showAlarmViewPane, this, &CToolsWidget::slot_showAlarmviewPane);
        }
        page = m_pMore;
    }
    // An unknown button leaves the current page as it is.
    if (!page)
        return;
    // The old page is hidden and leaves the layout first, because both would otherwise share the
    // same grid cell. A click on the tab already open takes the same page out and puts it back, so
    // it ends up visible again.
    if (m_pCurrent) {
        m_pCurrent->setVisible(false);
        m_layout->removeWidget(m_pCurrent);
    }
    m_pCurrent = page;
    m_layout->addWidget(page, 1, 0, 1, 4);
    page->setVisible(true);
}

void CToolsWidget::slot_showAlarmviewPane()
{
    emit sig_ShowAlarmviewPane();
}

void CToolsWidget::RefreshActiveWindow(int wnd)
{
    // Pages not built yet are skipped. The more page gets its refresh when it is created, and the
    // plan page is not told of window changes.
    if (m_pColor)
        m_pColor->RefreshForWindow(wnd);
    if (m_pMore)
        m_pMore->RefreshActiveWindow(wnd);
}

int CToolsWidget::OnLogicNotify(const LogicMsg* msg)
{
    if (!msg || msg->command != LMSG_VIDEO_COLOR_VALUE)
        return 0;
    const int device = msg->Word(LW_DEVICE), channel = msg->Word(LW_CHANNEL);
    CAppContext* hub = CAppContext::Instance();
    CPlayWndInfo* wnd = hub->PreviewWindow(hub->m_activeLiveWnd);
    // Values can arrive after the user has moved to another window. Without this test they would
    // be shown as the colours of the wrong camera.
    if (!wnd || wnd->DevId() != device || wnd->Channel() != channel)
        return 0;
    emit sig_setColor(msg->Word(5), msg->Word(6), msg->Word(7), msg->Word(11));
    return 0;
}
