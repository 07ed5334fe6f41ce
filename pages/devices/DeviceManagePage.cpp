#include "pages/devices/DeviceManagePage.h"

#include "pages/shell/PageWiring.h"
#include "platform/DebugOutput.h"

CDeviceManagePage::CDeviceManagePage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CDeviceManagePage"));
    PageWiring::BuildPlaceholder(this, "Tab.DeviceManage", "Page.Coming");
}

CDeviceManagePage::~CDeviceManagePage() = default;

void CDeviceManagePage::EmitSearchResult(int a, int b, int c)
{
    emit sig_searchResult(a, b, c);
}

void CDeviceManagePage::OnNetConfigResponse(LogicMsg*, LogicMsg* response)
{
    if (response)
        DebugPrint("devices: answer %d (result %d) waits for the device-add page", response->command, response->result);
}

void CDeviceManagePage::OnIpcNetConfigResponse(LogicMsg*, LogicMsg* response)
{
    if (response)
        DebugPrint("devices: answer %d (result %d) waits for the device-add page", response->command, response->result);
}
