/*
 * Builds the device tab and passes events between its parts. The accordion in the side panel picks
 * the page shown by the add page, and a group chosen in the tree goes straight to that page
 * through a signal. Search results take a queued signal, while net config answers are handed on by
 * a direct call.
 */
#include "pages/devices/DeviceManagePage.h"

#include "ui_DeviceManagePage.h"

#include "core/AppContext.h"
#include "core/Tr.h"
#include "pages/devices/DeviceAddPage.h"
#include "pages/devices/DevicePageCommon.h"
#include "pages/devices/GroupManagerWidget.h"
#include "platform/DebugOutput.h"
#include "widgets/ToolBox.h"

// The order matters: the style tweaks need the group panel, and item 0 is selected only once the
// add page exists, so a change signal it raises finds a page to switch.
CDeviceManagePage::CDeviceManagePage(QWidget* parent, const DevicePagePorts& ports)
    : QWidget(parent)
    , m_ui(new Ui::CDeviceManagePage)
{
    m_ui->setupUi(this);
    CAppContext* hub = CAppContext::Instance();
    m_ui->option->setStyleSheet(
        QStringLiteral("QWidget#option{%1}").arg(hub->StyleValue(QStringLiteral("/MultiView/MAIN_BKGround"))));
    m_pToolBox = new CMyToolBox(this);
    m_ui->optionLayout->addWidget(m_pToolBox);
    m_pGroupManager = new CGroupManagerWidget(this, ports);
    m_pToolBox->AddItem(Tr("Dev.Device Group"), m_pGroupManager, 0);
    OEMInterFaceTweaks();
    connect(m_pToolBox, QOverload<int>::of(&CMyToolBox::currentItemChanged), this, &CDeviceManagePage::switchPage);
    m_pDeviceAddPage = new CDeviceAddPage(this, ports);
    m_ui->pageLayout->addWidget(m_pDeviceAddPage);
    m_pToolBox->setCurrentItem(0);
    // Queued, so the slot runs later from the event loop of the add page's thread, even when
    // EmitSearchResult is called on another thread.
    connect(this, &CDeviceManagePage::sig_searchResult, m_pDeviceAddPage, &CDeviceAddPage::slot_searchResult,
            Qt::QueuedConnection);
    connect(m_pGroupManager, &CGroupManagerWidget::sig_selOrg, m_pDeviceAddPage, &CDeviceAddPage::slot_selOrg);
}

CDeviceManagePage::~CDeviceManagePage() = default;

void CDeviceManagePage::OEMInterFaceTweaks()
{
    const CUiStyle& style = CAppContext::Instance()->Style();
    const int* m = style.m_playbackSideMargins;
    if (style.m_playbackSideWidth > 0) {
        m_ui->option->setFixedWidth(style.m_playbackSideWidth);
        // The panel gives up its left and right margins: a side width of 240 with margins of 10
        // each leaves 220. qMax stops wide margins from making the width negative.
        m_pGroupManager->setFixedWidth(qMax(0, style.m_playbackSideWidth - m[0] - m[2]));
    }
    m_ui->optionLayout->setContentsMargins(m[0], m[1], m[2], m[3]);
    // Taking both widgets out and adding them again appends them in the opposite order, content
    // first and side panel second. removeWidget deletes nothing, and a second call ends in the
    // same order.
    if (style.m_leftRightSpacing != 0) {
        m_ui->horizontalLayout->removeWidget(m_ui->option);
        m_ui->horizontalLayout->removeWidget(m_ui->widget_2);
        m_ui->horizontalLayout->addWidget(m_ui->widget_2);
        m_ui->horizontalLayout->addWidget(m_ui->option);
    }
    int spacing = 0;
    CAppContext::Instance()->MainSpacing(spacing);
    m_ui->horizontalLayout->setSpacing(spacing);
}

void CDeviceManagePage::switchPage(int index)
{
    // The accordion is connected before the add page is made, so the pointer can still be null
    // here.
    if (m_pDeviceAddPage)
        m_pDeviceAddPage->ShowPage(index);
}

void CDeviceManagePage::EmitSearchResult(int result, int total, int adapter)
{
    emit sig_searchResult(result, total, adapter);
}

void CDeviceManagePage::OnNetConfigResponse(const LogicMsg* kept, const LogicMsg* response)
{
    if (m_pDeviceAddPage)
        m_pDeviceAddPage->OnNetConfigResponse(kept, response);
}

void CDeviceManagePage::OnIpcNetConfigResponse(const LogicMsg*, const LogicMsg* response)
{
    if (response)
        DebugPrint("devices: answer %d (result %d) of a request this page does not send, dropped",
                   response->command, response->result);
}
