// CMainWidget: the electronic map. The viewer window is made once, hidden,
// beside the other windows of InitUI; the business page makes the map
// editor on its first choice and every save of the editor makes the viewer
// read the map file again. Both use the client's prompt box, menu seam and
// file chooser through the map's ports.
#include "app/MainWidget.h"

#include "app/FileSeam.h"
#include "app/MenuSeam.h"
#include "app/TipsDlg.h"
#include "pages/emap/EMapDlg.h"
#include "pages/emap/EMapEditPage.h"
#include "pages/emap/EMapPorts.h"
#include "pages/shell/BusManagePage.h"

#include <QPointer>

void CMainWidget::InstallEmapPages()
{
    // Entries a test installed stay.
    EMapPorts ports = EMap::InstalledPorts();
    if (!ports.ask)
        ports.ask = &TipsDlg::Ask;
    if (!ports.runMenu)
        ports.runMenu = &MenuSeam::Run;
    if (!ports.chooseFile)
        ports.chooseFile = FileSeam::Port();
    EMap::InstallPorts(ports);

    m_pEMapDlg = new CEMapDlg(this);
    m_pEMapDlg->resize(size());
    m_pEMapDlg->hide();

    const QPointer<CEMapDlg> viewer(m_pEMapDlg);
    BusPageCreators creators;
    creators.page = [viewer](QWidget* parent) -> QWidget* {
        CEMapEditPage* editor = new CEMapEditPage(parent);
        if (viewer)
            connect(editor, &CEMapEditPage::sig_updateMap, viewer.data(), &CEMapDlg::onUpdateMap);
        return editor;
    };
    CBusManagePage::SetCreators(BUS_PAGE_EMAP, creators);
}
