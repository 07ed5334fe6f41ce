#pragma once
// CDeviceManagePage: the "Dev" tab of the main window: a side panel with an
// accordion whose one item, "Dev.Device Group", holds the group tree, and the
// device add page with its two tables. The main window makes it the first
// time the tab is opened, keeps it, fills its ports, and hands it the LAN
// search events (9) and the answers of request 274 from its message
// dispatcher. GUI thread, except EmitSearchResult and the On...Response
// calls, which only emit signals or hand records on.

#include <QWidget>

#include <memory>

#include "core/LogicMsg.h"
#include "pages/devices/DevicePagePorts.h"

namespace Ui {
class CDeviceManagePage;
}
class CDeviceAddPage;
class CGroupManagerWidget;
class CMyToolBox;

class CDeviceManagePage : public QWidget
{
    Q_OBJECT
public:
    explicit CDeviceManagePage(QWidget* parent = nullptr,
                               const DevicePagePorts& ports = DevicePage::InstalledPorts());
    ~CDeviceManagePage() override;

    // Words 3, 4 and 5 of notification 9.
    void EmitSearchResult(int result, int total, int adapter);
    void OnNetConfigResponse(const LogicMsg* kept, const LogicMsg* response);
    // Answers of request 275, which this page does not send.
    void OnIpcNetConfigResponse(const LogicMsg* kept, const LogicMsg* response);

    CDeviceAddPage* AddPage() const { return m_pDeviceAddPage; }
    CGroupManagerWidget* GroupPanel() const { return m_pGroupManager; }
    CMyToolBox* ToolBox() const { return m_pToolBox; }
    Ui::CDeviceManagePage* Form() const { return m_ui.get(); }

signals:
    void sig_searchResult(int result, int total, int adapter);

public slots:
    void switchPage(int index);
    void OEMInterFaceTweaks();

private:
    std::unique_ptr<Ui::CDeviceManagePage> m_ui;
    CMyToolBox* m_pToolBox = nullptr;
    CGroupManagerWidget* m_pGroupManager = nullptr;
    CDeviceAddPage* m_pDeviceAddPage = nullptr;
};
