#include "pages/settings/PersonnelManagePage.h"

#include "pages/shell/PageWiring.h"

CPersonnelManagePage::CPersonnelManagePage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CPersonnelManagePage"));
    PageWiring::BuildPlaceholder(this, "Tab.UserManage", "Page.Coming");
}

CPersonnelManagePage::~CPersonnelManagePage() = default;
