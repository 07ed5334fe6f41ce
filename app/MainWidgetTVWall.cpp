// CMainWidget: the TV-wall entry of the business-management area: its option
// panel and page, with the client's prompt box as the page's port.
#include "app/MainWidget.h"

#include "app/TipsDlg.h"
#include "pages/plans/TVWallOption.h"
#include "pages/plans/TVWallPage.h"
#include "pages/shell/BusManagePage.h"

void CMainWidget::InstallTVWallPages()
{
    BusPageCreators creators;
    creators.entry = [](QWidget* parent) -> QWidget* { return new CTVWallOption(parent); };
    creators.page = [](QWidget* parent) -> QWidget* {
        TVWallPagePorts ports;
        ports.ask = &TipsDlg::Ask;
        return new CTVWallPage(parent, ports);
    };
    CBusManagePage::SetCreators(BUS_PAGE_TVWALL, creators);
}
