#include "pages/emap/EMapDlg.h"

#include "pages/shell/PageWiring.h"

CEMapDlg::CEMapDlg(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("CEMapDlg"));
    setWindowTitle(PageWiring::Text("busm.EMap"));
    PageWiring::BuildPlaceholder(this, "busm.EMap", "Page.Coming");
}

CEMapDlg::~CEMapDlg() = default;

void CEMapDlg::slot_DelDevice(long, long) {}
void CEMapDlg::slot_DelGroupOrg(long) {}
