#pragma once
// CChangeDeviceNetWidget: a small dialog of the LAN search side of the device
// page, in one of two modes:
//   network mode (SetSearchResult): the new IP address, mask, gateway and port
//     of one found device, with the password it is reached with; OK checks
//     them (a dotted IPv4 address, a contiguous mask, a gateway inside the
//     address's subnet, a port of 1..65535), prompts the first failing check
//     and stays open;
//   login-and-group mode (SetDeviceInfo, then SetAddMode): one user name,
//     password and group for several found devices.
// It sends and stores nothing: the caller reads NetConfig, UserName,
// PassWord and GroupId after exec() returned 1. Texts are cut to their
// fields (63 bytes for user and password, 19 for the addresses). GUI thread.

#include "widgets/TitleDialog.h"

#include <memory>

#include "adapters/common/AdapterInterface.h"
#include "core/DataTypes.h"
#include "pages/devices/DevicePagePorts.h"

namespace Ui {
class CChangeDeviceNetWidget;
}
class QComboBox;

class CChangeDeviceNetWidget : public CTitleDialog
{
    Q_OBJECT
public:
    explicit CChangeDeviceNetWidget(QWidget* parent = nullptr,
                                    const DevicePagePorts& ports = DevicePage::InstalledPorts());
    ~CChangeDeviceNetWidget() override;

    void SetSearchResult(const SearchResultRecord* record);
    void SetDeviceInfo(const DEVICE_INFO* device);
    // Login-and-group mode, the groups from topGroupId down (0 or a group the
    // store does not know: the top group).
    void SetAddMode(int topGroupId);
    void FillGroupCombo(int groupId, QComboBox* combo, bool clear);
    bool AddMode() const { return m_addMode; }

    // The first failing check of network settings in words, empty when they
    // hold: the address one host's of the mask's subnet (netaddr::IsHost,
    // not the subnet's own network and broadcast addresses), the mask ones
    // from the left, the gateway another host of the subnet
    // (netaddr::CheckGateway), a port 1 to 65535.
    static QString CheckNetwork(const QString& ip, const QString& mask, const QString& gateway,
                                const QString& port);

    VG_NET_CONFIGURE NetConfig;
    char UserName[64];
    char PassWord[64];
    uint32_t GroupId = 0;

    Ui::CChangeDeviceNetWidget* Form() const { return m_ui.get(); }

public slots:
    void slot_onbtnOk();
    void slot_onbtnCancel();

private:
    void ApplyTexts();
    void FillFrom(const char* address, int port, const char* user, const char* password, const char* mac, int maker);

    std::unique_ptr<Ui::CChangeDeviceNetWidget> m_ui;
    DevicePagePorts m_ports;
    bool m_addMode = false;
};
