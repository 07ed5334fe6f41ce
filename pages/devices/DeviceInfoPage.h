#pragma once
// DeviceInfoPage: the dialog with the data of one device (name, group, model,
// kind, login type, address or cloud id, port, MAC, user name, password). Three
// modes, chosen by SetupDialog before the run:
//   MODE_ADD        a device typed in by hand;
//   MODE_EDIT       a managed device: name, model, user and password (and the
//                   cloud id of a cloud device) can change; its address, port,
//                   address mode and group are kept as stored. A device
//                   without an address (the stand-in of a device a damaged
//                   catalogue lost) takes its address, port, address mode and
//                   kind here too: its record back, in its group;
//   MODE_ADD_FOUND  a device of the LAN search, filled from its result.
// Save checks the inputs (the first failing check is prompted and the dialog
// stays open), stores the device through the ports' add or edit operation,
// logs one operation line and accepts. Texts are limited at input to the
// bytes of UTF-8 their record fields hold; a stored text is shown whole, also
// when it is longer than one typed here may be. GUI thread.

#include "widgets/TitleDialog.h"

#include <memory>

#include "core/DataTypes.h"
#include "pages/devices/DevicePagePorts.h"

namespace Ui {
class DeviceInfoPage;
}

enum DeviceDialogMode { MODE_EDIT = 0, MODE_ADD = 1, MODE_ADD_FOUND = 2 };

class DeviceInfoPage : public CTitleDialog
{
    Q_OBJECT
public:
    explicit DeviceInfoPage(QWidget* parent = nullptr, const DevicePagePorts& ports = DevicePage::InstalledPorts());
    ~DeviceInfoPage() override;

    // Once, before the run. topGroupId: the group the group list starts at
    // (0 or a group the store does not know: the top group). device null: a
    // new device; else a copy is taken, found telling a search result from a
    // managed device.
    void SetupDialog(uint32_t topGroupId, const DEVICE_INFO* device, bool found);

    DeviceDialogMode Mode() const { return m_mode; }
    // True while editing a device without an address, which takes one here.
    bool GivesAddressBack() const { return m_giveBack; }
    const DEVICE_INFO& Device() const { return *m_device; }
    Ui::DeviceInfoPage* Form() const { return m_ui.get(); }

    // The port a new device starts with in this look ("3333" in the second OEM
    // style, else "34567").
    static QString OemDefaultPort();

public slots:
    void onOkClicked();
    void onCancelClicked();
    void slot_onCmbDevModel(int index);
    void slot_OnChangeLoginType(int index);

private:
    void InitForm();
    void FillGroupList();
    void SelectDeviceType(int devType);
    void ApplyEditLocks();
    // A shown dialog takes the height its rows need (after the address rows
    // were hidden or shown).
    void FitHeight();
    int LoginValue() const;
    // The first failing check's key, or null.
    const char* FirstFailingCheck(int loginValue, const QString& address, const QString& cloudId,
                                  const QString& portText, const QString& name) const;
    QString LogText(int loginValue) const;
    // Why the add or edit operation refused the record (its key).
    const char* RefusalReason(const DEVICE_INFO& d) const;

    std::unique_ptr<DEVICE_INFO> m_device;
    std::unique_ptr<Ui::DeviceInfoPage> m_ui;
    uint32_t m_topGroupId = 0;
    DeviceDialogMode m_mode = MODE_ADD;
    bool m_giveBack = false;
    DevicePagePorts m_ports;
};
