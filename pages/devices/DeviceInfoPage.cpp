#include "pages/devices/DeviceInfoPage.h"

#include "ui_DeviceInfoPage.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "pages/devices/DevicePageCommon.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include <cstring>

using DevicePage::FieldText;

namespace {

bool CloudMode(int mode) { return mode == 3 || mode == 5; }
bool AddressLayout(int mode) { return mode == 0 || mode == 1; }
// Address modes the login-type list does not offer: kept as stored on edit.
bool UnlistedMode(int mode) { return mode == 2 || mode == 4; }

int Value(const QComboBox* combo)
{
    return combo->currentIndex() >= 0 ? combo->currentData().toInt() : 0;
}

void SelectValue(QComboBox* combo, int value)
{
    combo->setCurrentIndex(combo->findData(value));
}

// Shows a stored text whole: a field whose limit is below the text's length
// (a name that came from a device or from the search is longer than one
// typed here may be) takes the text's length as its limit, so that showing
// and saving the record unchanged never cuts it. A name shows on one line
// and is saved unchanged as it is held (FieldLimit::ShowStoredName).
void ShowStored(QLineEdit* edit, const QString& text, bool name = false)
{
    if (text.size() > edit->maxLength())
        edit->setMaxLength(text.size());
    if (name)
        FieldLimit::ShowStoredName(edit, text);
    else
        edit->setText(text);
    edit->setCursorPosition(0); // a long text reads from its start
}

} // namespace

DeviceInfoPage::DeviceInfoPage(QWidget* parent, const DevicePagePorts& ports)
    : CTitleDialog(parent)
    , m_device(new DEVICE_INFO)
    , m_ui(new Ui::DeviceInfoPage)
    , m_ports(DevicePage::WithDefaults(ports))
{
    QWidget* form = new QWidget(this);
    m_ui->setupUi(form);
    ContentLayout()->addWidget(form);
    InitForm();
    m_device->Clear();
    DevicePage::StyleOperateButton(m_ui->m_btnSave, Tr("Dev.Save"), true);
    DevicePage::StyleOperateButton(m_ui->m_btnCancel, Tr("Cancel"), true);
    connect(m_ui->m_btnSave, &QToolButton::clicked, this, &DeviceInfoPage::onOkClicked);
    connect(m_ui->m_btnCancel, &QToolButton::clicked, this, &DeviceInfoPage::onCancelClicked);
    connect(m_ui->m_cmbDevModel, QOverload<int>::of(&QComboBox::activated), this,
            &DeviceInfoPage::slot_onCmbDevModel);
    connect(m_ui->m_cmbLoginType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DeviceInfoPage::slot_OnChangeLoginType);
}

DeviceInfoPage::~DeviceInfoPage() = default;

QString DeviceInfoPage::OemDefaultPort()
{
    return CAppContext::Instance()->OemType() == 2 ? QStringLiteral("3333") : QStringLiteral("34567");
}

void DeviceInfoPage::InitForm()
{
    Ui::DeviceInfoPage& f = *m_ui;
    f.labeldevname->setText(Tr("Dev.Device name:"));
    f.labelGroupName->setText(Tr("Dev.Group Name:"));
    f.labelmodel->setText(Tr("Dev.Model:"));
    f.labeldevtype->setText(Tr("Dev.Device type:"));
    f.labeldevlogintype->setText(Tr("Dev.Login type:"));
    f.labemac_serial->setText(Tr("Dev.Device MAC:"));
    f.labeldevip->setText(Tr("Dev.Device Domain/IP:"));
    f.labeldevport->setText(Tr("Dev.Device port:"));
    f.labeldevusername->setText(Tr("Dev.User name:"));
    f.labeldevpwd->setText(Tr("Dev.PassWord:"));
    // Lengths in characters as the form has always had them, and in UTF-8
    // bytes as the record's fields hold them, which also caps the characters:
    // the user name and the password take 63, as their 64-byte fields hold
    // 63 bytes and the terminator.
    f.m_devName->setMaxLength(16);
    f.m_macAdd->setMaxLength(32);
    f.m_devIp->setMaxLength(64);
    f.m_devPort->setMaxLength(10);
    DevicePage::LimitName(f.m_devName, int(sizeof(DEVICE_INFO::DevName)) - 1);
    DevicePage::LimitUtf8(f.m_macAdd, int(sizeof(DEVICE_INFO::MAC)) - 1);
    DevicePage::LimitUtf8(f.m_devIp, int(sizeof(DEVICE_INFO::Adress)) - 1);
    DevicePage::LimitUtf8(f.m_userName, int(sizeof(DEVICE_INFO::UserName)) - 1);
    DevicePage::LimitUtf8(f.m_passWord, int(sizeof(DEVICE_INFO::PassWord)) - 1);
    f.m_devName->clear();
    f.m_devIp->clear();
    f.m_macAdd->clear();
    f.m_passWord->clear();
    f.m_userName->setText(QStringLiteral("admin"));
    f.m_devPort->setText(OemDefaultPort());

    CDataManager* store = CDataManager::Instance();
    DeviceFactoryInfo maker;
    for (int r = store->FirstDeviceFactory(maker); r == 0; r = store->NextDeviceFactory(maker))
        f.m_cmbDevModel->addItem(Tr(FieldText(maker.Info)), maker.Maker);

    f.m_cmbLoginType->clear();
    f.m_cmbLoginType->addItem(Tr("Dev.IP"), 0);
    f.m_cmbLoginType->addItem(Tr("Dev.Domain"), 1);
    if (!DevicePage::GlobalFlag(QStringLiteral("Basic/Disableltcloud")))
        f.m_cmbLoginType->addItem(Tr("Dev.P2P_V1"), 3);
    if (!DevicePage::GlobalFlag(QStringLiteral("Basic/Disablecloud")))
        f.m_cmbLoginType->addItem(Tr("Dev.P2P_V3"), 5);
    f.m_cmbLoginType->setCurrentIndex(0);

    static const char* const types[] = {"Dev.DVR", "Dev.IPC", "Dev.IPC6000", "Dev.NVR", "Dev.HVR"};
    for (int i = 0; i < 5; ++i)
        f.m_cmbDevType->addItem(Tr(types[i]), i + 1);
}

void DeviceInfoPage::FillGroupList()
{
    m_ui->m_cmbGroupName->setEditable(false);
    m_ui->m_cmbGroupName->clear();
    CDataManager* store = CDataManager::Instance();
    ORG_INFO probe;
    // Catalogues start at their top group; group 0 is only one when it exists.
    if (store->GetGroup(int(m_topGroupId), probe) != 0)
        m_topGroupId = uint32_t(qMax(0, store->TopGroupId()));
    DevicePage::FillGroupCombo(m_ui->m_cmbGroupName, int(m_topGroupId));
}

void DeviceInfoPage::SelectDeviceType(int devType)
{
    SelectValue(m_ui->m_cmbDevType, devType);
}

void DeviceInfoPage::SetupDialog(uint32_t topGroupId, const DEVICE_INFO* device, bool found)
{
    m_topGroupId = topGroupId;
    FillGroupList();
    if (!device) {
        m_mode = MODE_ADD;
        SetTitle(Tr("Dev.add new device"));
        return;
    }
    Ui::DeviceInfoPage& f = *m_ui;
    if (found) {
        m_mode = MODE_ADD_FOUND;
        SetTitle(Tr("Dev.add new device"));
        f.m_cmbDevModel->setEnabled(false);
    } else {
        m_mode = MODE_EDIT;
        SetTitle(Tr("Dev.change local device information"));
    }
    m_device->Assign(*device);
    m_giveBack = m_mode == MODE_EDIT && !m_device->HasAddress();
    SelectValue(f.m_cmbLoginType, m_device->bIp);
    ShowStored(f.m_devIp, FieldText(m_device->Adress));
    f.m_devPort->setText(QString::number(m_device->Port));
    ShowStored(f.m_devName, m_device->DevName[0] ? FieldText(m_device->DevName) : FieldText(m_device->Adress), true);
    ShowStored(f.m_userName, FieldText(m_device->UserName));
    ShowStored(f.m_passWord, FieldText(m_device->PassWord));
    ShowStored(f.m_macAdd, FieldText(m_device->MAC));
    if (CloudMode(m_device->bIp)) {
        ShowStored(f.m_macAdd, FieldText(m_device->Adress));
        f.m_devIp->clear();
    }
    SelectValue(f.m_cmbDevModel, m_device->DevFac);
    SelectDeviceType(m_device->DevType);
    f.m_devIp->setEnabled(m_giveBack);
    f.m_devPort->setEnabled(m_giveBack);
    f.m_macAdd->setEnabled(false);
    f.m_cmbDevType->setEnabled(m_giveBack);
    if (m_giveBack && m_device->Port == 0)
        f.m_devPort->setText(OemDefaultPort());
    SelectValue(f.m_cmbGroupName, m_device->OrgID);
    // A found device of no known group goes to the first group listed (the
    // top group), not to a group the catalogue does not have.
    if (m_mode == MODE_ADD_FOUND && f.m_cmbGroupName->currentIndex() < 0 && f.m_cmbGroupName->count() > 0)
        f.m_cmbGroupName->setCurrentIndex(0);
    ApplyEditLocks();
}

void DeviceInfoPage::ApplyEditLocks()
{
    Ui::DeviceInfoPage& f = *m_ui;
    if (m_mode == MODE_EDIT) {
        f.m_devIp->setEnabled(m_giveBack);
        f.m_cmbDevType->setEnabled(m_giveBack);
        f.m_macAdd->setEnabled(false);
        f.m_cmbLoginType->setEnabled(m_giveBack);
        f.m_cmbGroupName->setEnabled(false);
    }
    if (f.m_cmbLoginType->currentIndex() >= 0 && CloudMode(LoginValue()))
        f.m_macAdd->setEnabled(true);
}

int DeviceInfoPage::LoginValue() const
{
    // A stored mode the list does not offer stays what it is.
    if (m_ui->m_cmbLoginType->currentIndex() < 0 && m_mode == MODE_EDIT && UnlistedMode(m_device->bIp))
        return m_device->bIp;
    return Value(m_ui->m_cmbLoginType);
}

void DeviceInfoPage::slot_OnChangeLoginType(int index)
{
    Ui::DeviceInfoPage& f = *m_ui;
    const QVariant data = f.m_cmbLoginType->itemData(index);
    const int value = data.isValid() ? data.toInt() : 0;
    if (AddressLayout(value)) {
        f.labemac_serial->setText(Tr("Dev.Device MAC:"));
        f.m_macAdd->setEnabled(false);
        for (QWidget* w : {static_cast<QWidget*>(f.m_devIp), static_cast<QWidget*>(f.m_devPort),
                           static_cast<QWidget*>(f.labeldevip), static_cast<QWidget*>(f.labeldevport)}) {
            w->setEnabled(true);
            w->show();
        }
        f.m_devPort->setText(OemDefaultPort());
        if (m_mode != MODE_ADD && m_device->MAC[0])
            ShowStored(f.m_macAdd, FieldText(m_device->MAC));
        f.labeldevip->setText(Tr("Dev.Device Domain/IP:"));
    } else if (CloudMode(value)) {
        f.labemac_serial->setText(Tr("Dev.Device Cloud ID:"));
        f.m_macAdd->setEnabled(true);
        f.m_macAdd->clear();
        f.m_devIp->clear();
        f.m_devPort->clear();
        for (QWidget* w : {static_cast<QWidget*>(f.m_devIp), static_cast<QWidget*>(f.m_devPort),
                           static_cast<QWidget*>(f.labeldevip), static_cast<QWidget*>(f.labeldevport)}) {
            w->setEnabled(false);
            w->hide();
        }
    }
    FitHeight();
}

void DeviceInfoPage::FitHeight()
{
    // Before the first show the layout gives the dialog its size.
    if (!isVisible() || !layout())
        return;
    // The rows just hidden or shown count at once, in every layout from the
    // form up to the dialog: no empty band is left under the buttons, and
    // rows shown again get their room.
    m_ui->gridLayout->invalidate();
    m_ui->verticalLayout->activate();
    for (QWidget* w = m_ui->verticalLayout->parentWidget(); w && w != this; w = w->parentWidget())
        w->updateGeometry();
    layout()->activate();
    resize(width(), sizeHint().height());
}

void DeviceInfoPage::slot_onCmbDevModel(int index)
{
    // A managed device keeps its port and login: only a new device, or one
    // that takes its address here, takes the maker's usual values.
    if (m_mode == MODE_EDIT && !m_giveBack)
        return;
    Ui::DeviceInfoPage& f = *m_ui;
    f.m_cmbDevType->setEnabled(true);
    f.m_passWord->clear();
    f.m_devPort->setText(OemDefaultPort());
    f.m_userName->setText(QStringLiteral("admin"));
    const int maker = f.m_cmbDevModel->itemData(index).toInt();
    const QString password = DevicePage::MakerDefaultPassword(maker);
    f.m_passWord->setText(password);
    switch (maker) {
    case 1:
        SelectDeviceType(2);
        f.m_cmbDevType->setEnabled(false);
        break;
    case 3: f.m_devPort->setText(QStringLiteral("37777")); break;
    case 4: f.m_devPort->setText(QStringLiteral("8000")); break;
    case 5: f.m_devPort->setText(QStringLiteral("34567")); break;
    case 6:
        SelectDeviceType(2);
        f.m_devPort->setText(QStringLiteral("6666"));
        break;
    case 7: f.m_devPort->setText(QStringLiteral("554")); break;
    case 9: f.m_devPort->setText(QStringLiteral("80")); break;
    case 14: f.m_devPort->setText(QStringLiteral("30001")); break;
    default: break;
    }
}

const char* DeviceInfoPage::FirstFailingCheck(int loginValue, const QString& address, const QString& cloudId,
                                              const QString& portText, const QString& name) const
{
    if (AddressLayout(loginValue)) {
        if (address.isEmpty())
            return "Tip.DomainName or Ip address error";
        if (address.toUtf8().size() > 255)
            return "Tip.The address is longer than 255 bytes!";
        // One host's IPv4 address or a host name, else no device answers
        // there and its login would be tried for ever. Digits and dots alone
        // are meant as an address ("999.1.1.1" is not looked up as a name):
        // refused with the reason an address is not one host's, as the found
        // device's network dialog words it; anything else as no host name.
        // A host name is looked up only where the device is reached by
        // domain name: under "IP address" it would never be, and the device
        // would stay offline for ever.
        const netaddr::DeviceAddress kind = DevicePage::ClassifyDeviceAddress(address);
        switch (kind) {
        case netaddr::DeviceAddress::kNoHostIpv4: return "Tip.The IP address is not valid!";
        case netaddr::DeviceAddress::kNoHostName: return "Tip.Please input a right IP address or host name!";
        case netaddr::DeviceAddress::kHostName:
            if (loginValue == 0 && !netaddr::IpModeTakes(kind))
                return "Tip.A host name is reached by domain name!";
            break;
        case netaddr::DeviceAddress::kIpv4: break;
        }
        if (portText.isEmpty())
            return "Tip.Port cann't be null";
        bool ok = false;
        const int port = portText.toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            return "Tip.Port must be between 1 and 65535!";
    } else if (CloudMode(loginValue)) {
        if (cloudId.isEmpty())
            return "Tip.Serial Num cann't be null";
    }
    if (name.isEmpty())
        return "Tip.Name cann't be null";
    return nullptr;
}

const char* DeviceInfoPage::RefusalReason(const DEVICE_INFO& d) const
{
    // The store refuses a device whose group it lacks (a group deleted while
    // the dialog was open) and one whose serial, cloud id, or address and
    // port another device has; the operator is told the one that applies.
    CDataManager* store = CDataManager::Instance();
    ORG_INFO group;
    if (m_mode != MODE_EDIT && store->GetGroup(d.OrgID, group) != 0)
        return "Tip.The device's group is not in the catalogue!";
    if (d.bIp == 2)
        return "Tip.The serial number is used by another device!";
    if (CloudMode(d.bIp))
        return "Tip.The cloud ID is used by another device!";
    if (m_mode == MODE_EDIT)
        return "Tip.The address and port are used by another device!";
    if (DEVICE_INFO* other = store->FindDeviceByAddress(FieldText(d.Adress) + QLatin1Char(':') + QString::number(d.Port))) {
        other->Release();
        return "Tip.The device name or the devIp has already exist!";
    }
    return "Tip.The device could not be added!";
}

QString DeviceInfoPage::LogText(int loginValue) const
{
    const bool edit = m_mode == MODE_EDIT;
    if (m_mode == MODE_ADD_FOUND || AddressLayout(loginValue) || loginValue == 4)
        return Tr(edit ? "Tip.Edit device,Ip:" : "Tip.Add device,Ip:") + FieldText(m_device->Adress);
    if (loginValue == 2)
        return Tr(edit ? "Tip.Edit device,Serial:" : "Tip.Add device,Serial:") + FieldText(m_device->MAC);
    return Tr(edit ? "Tip.Edit device,CloudID:" : "Tip.Add device,CloudID:") + FieldText(m_device->Adress);
}

void DeviceInfoPage::onOkClicked()
{
    Ui::DeviceInfoPage& f = *m_ui;
    // Name and address lose the blanks at their ends, and a dotted address
    // its leading zeros (stored as every dialog writes it); user names and
    // passwords are taken exactly as typed.
    const QString name = FieldLimit::FieldName(f.m_devName).trimmed();
    const QString address = DevicePage::PlainAddress(f.m_devIp->text().trimmed());
    const QString cloudId = f.m_macAdd->text().trimmed();
    const QString portText = f.m_devPort->text().trimmed();
    const QString user = f.m_userName->text();
    const QString password = f.m_passWord->text();
    const int loginValue = LoginValue();
    // A managed device keeps its address, port and address mode: the form
    // does not let them change. A device without an address takes one here;
    // left empty, it stays without one (only its name, maker or login change).
    const bool keepAddress = m_mode == MODE_EDIT && !CloudMode(loginValue) && (!m_giveBack || address.isEmpty());
    if (const char* failed = FirstFailingCheck(keepAddress ? -1 : loginValue, address, cloudId, portText, name)) {
        DevicePage::Ask(m_ports, failed, "Dev.Dev manage", true);
        return;
    }
    const int devType = Value(f.m_cmbDevType);
    int maker = Value(f.m_cmbDevModel);
    int group = Value(f.m_cmbGroupName);
    if (m_mode == MODE_EDIT) {
        DEVICE_INFO* stored = CDataManager::Instance()->GetDevice(m_device->ID);
        if (!stored)
            return;
        m_device->Assign(*stored);
        stored->Release();
        // The group list is locked while editing: the device stays where it is.
        group = m_device->OrgID;
        // A maker the list lacks (its adapter is not here) stays the device's.
        if (f.m_cmbDevModel->currentIndex() < 0)
            maker = m_device->DevFac;
    }
    DEVICE_INFO& d = *m_device;
    const DEVICE_INFO before(d);
    std::memset(d.DevName, 0, sizeof d.DevName);
    std::memset(d.UserName, 0, sizeof d.UserName);
    std::memset(d.PassWord, 0, sizeof d.PassWord);
    DEVICE_INFO::SetText(d.DevName, name.toUtf8().constData());
    DEVICE_INFO::SetText(d.UserName, user.toUtf8().constData());
    if (!password.isEmpty())
        DEVICE_INFO::SetText(d.PassWord, password.toUtf8().constData());
    d.DevFac = maker;
    d.OrgID = group;
    if (!keepAddress) {
        std::memset(d.Adress, 0, sizeof d.Adress);
        std::memset(d.MAC, 0, sizeof d.MAC);
        DEVICE_INFO::SetText(d.Adress, address.toUtf8().constData());
        DEVICE_INFO::SetText(d.MAC, cloudId.toUtf8().constData());
        d.Port = portText.toInt();
        d.DevType = devType;
        d.bIp = loginValue;
        if (CloudMode(loginValue)) {
            std::memset(d.Adress, 0, sizeof d.Adress);
            DEVICE_INFO::SetText(d.Adress, cloudId.toUtf8().constData());
            std::memset(d.MAC, 0, sizeof d.MAC);
        }
    } else {
        // Address, MAC or serial, port, kind and mode as the store holds them.
        std::memcpy(d.Adress, before.Adress, sizeof d.Adress);
        std::memcpy(d.MAC, before.MAC, sizeof d.MAC);
        d.Port = before.Port;
        d.DevType = before.DevType;
        d.bIp = before.bIp;
    }
    if (m_mode == MODE_EDIT) {
        if (m_ports.editDevice(d) != 0) {
            DevicePage::Ask(m_ports, RefusalReason(d), "Dev.Dev manage", true);
            return;
        }
    } else {
        d.ID = 0;
        if (m_ports.addDevice(d) != 0) {
            DevicePage::Ask(m_ports, RefusalReason(d), "Dev.Dev manage", true);
            return;
        }
    }
    CAppContext::Instance()->PostOperationLog(LogText(d.bIp));
    accept();
}

void DeviceInfoPage::onCancelClicked()
{
    reject();
}
