#include "pages/settings/SystemManagePage.h"

#include "pages/shell/PageWiring.h"

CSystemManagePage::CSystemManagePage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CSystemManagePage"));
    PageWiring::BuildPlaceholder(this, "Tab.SystemManage", "Page.Coming");
}

CSystemManagePage::~CSystemManagePage() = default;
