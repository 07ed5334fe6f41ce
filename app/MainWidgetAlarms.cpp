// CMainWidget: the alarm pages' ports and the business page's alarm-link
// entry (the source list and its linkage editor), installed before the
// window builds its form and pages.
#include "app/MainWidget.h"

#include "app/TipsDlg.h"
#include "pages/alarms/AlarmLinkagePage.h"
#include "pages/alarms/AlarmPagePorts.h"
#include "pages/alarms/AlarmSourceList.h"
#include "pages/shell/BusManagePage.h"
#include "pages/shell/PageWiring.h"

namespace {

// The backup restart of an alarm page reaches the window above it that
// controls the backup program.
void WireBackupRestart(QWidget* page, QWidget* parent)
{
    for (QObject* o = parent; o; o = o->parent())
        if (PageWiring::Connect(page, "sig_sendBackProgressInfo(int)", o, "slot_SendBackUpProgress(int)"))
            return;
}

} // namespace

void CMainWidget::InstallAlarmPages()
{
    // Entries a test installed stay.
    AlarmPagePorts ports = AlarmPages::InstalledPorts();
    if (!ports.ask)
        ports.ask = &TipsDlg::Ask;
    AlarmPages::InstallPorts(ports);

    BusPageCreators creators;
    creators.entry = [](QWidget* parent) -> QWidget* {
        auto* list = new CAlarmSourceList(parent);
        WireBackupRestart(list, parent);
        return list;
    };
    creators.page = [](QWidget* parent) -> QWidget* {
        auto* page = new CAlarmLinkagePage(parent);
        WireBackupRestart(page, parent);
        return page;
    };
    CBusManagePage::SetCreators(BUS_PAGE_ALARMLINK, creators);
}
