// CMainWidget: the tour and backup pages of the business shell and the
// backup program's control: the shell's creators of both entries, the ports
// of their pages, and the hooks of CClient (prompt, wait box, status).
#include "app/MainWidget.h"

#include "app/DialogStyle.h"
#include "app/MessageDialog.h"
#include "app/TipsDlg.h"
#include "core/Tr.h"
#include "pages/plans/MonitorPlanWidget.h"
#include "pages/plans/MonitorTaskList.h"
#include "pages/plans/StorePlanPage.h"
#include "pages/plans/TourBackupPorts.h"
#include "pages/shell/BusManagePage.h"

#include <QDialog>

// The wait box shown while the backup program quits.
static QDialog* MakeBackupWaitBox(QWidget* parent)
{
    auto* box = new CMessageDialog(parent);
    box->SetCloseButtonVisible(false);
    box->SetText(Tr("Tip.Waite for backup process to quit!"));
    return box;
}

void CMainWidget::InstallPlanPages()
{
    const AskPort ask = &TipsDlg::Ask;
    // Ports a test installed stay.
    TourBackupPorts ports = TourBackup::InstalledPorts();
    if (!ports.ask)
        ports.ask = ask;
    TourBackup::InstallPorts(ports);

    m_client->SetOptions(m_options.backup);
    BackupClientHooks hooks;
    hooks.ask = ask;
    hooks.makeWaitBox = [this] { return MakeBackupWaitBox(this); };
    hooks.statusChanged = [this] { BackStatusChange(); };
    m_client->SetHooks(hooks);

    BusPageCreators storage;
    storage.page = [this](QWidget* parent) -> QWidget* {
        auto* page = new CStorePlanPage(parent);
        connect(page, &CStorePlanPage::sig_SendBackUpProgressInfo, this, &CMainWidget::slot_SendBackUpProgress);
        connect(this, &CMainWidget::sig_UpdateDevice, page, &CStorePlanPage::slot_UpdateDevice);
        return page;
    };
    CBusManagePage::SetCreators(BUS_PAGE_STORAGE, storage);
    BusPageCreators tours;
    tours.entry = [](QWidget* parent) -> QWidget* { return new CMonitorTaskList(parent); };
    tours.page = [](QWidget* parent) -> QWidget* { return new CMonitorPlanWidget(parent); };
    CBusManagePage::SetCreators(BUS_PAGE_TOURPLAN, tours);
}

void CMainWidget::RemovePlanPages()
{
    CBusManagePage::SetCreators(BUS_PAGE_STORAGE, BusPageCreators());
    CBusManagePage::SetCreators(BUS_PAGE_TOURPLAN, BusPageCreators());
    m_client->SetHooks(BackupClientHooks());
}
