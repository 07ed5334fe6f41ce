/*
 * Lets the operator edit a device's login and network settings, or, after SetAddMode, its login
 * and group. A search result or a device record is first put into both the members and the
 * editors; OK then reads the editors back into UserName, PassWord, NetConfig and GroupId and
 * accepts. Outside add mode the network entries must pass CheckNetwork first, and a refused entry
 * leaves the dialog open. The caller should read the members only after the dialog was accepted.
 */
#include "pages/devices/ChangeDeviceNetWidget.h"

#include "ui_ChangeDeviceNetWidget.h"

#include "adapters/common/NetAddress.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "pages/devices/DevicePageCommon.h"

#include <QStringList>
#include <QVBoxLayout>

#include <cstring>

using DevicePage::FieldText;

namespace {

// N comes from the array itself, so this takes only true char arrays, not pointers. The field is
// zeroed first so that a short text leaves no bytes of a longer one behind it.
template <size_t N> void PutText(char (&field)[N], const QString& text)
{
    std::memset(field, 0, N);
    DEVICE_INFO::SetText(field, N, text.toUtf8().constData());
}

QString Octets(uint32_t stored)
{
    // The octets as they lie in memory, first octet first.
    unsigned char b[4];
    std::memcpy(b, &stored, 4);
    return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
}

} // namespace

CChangeDeviceNetWidget::CChangeDeviceNetWidget(QWidget* parent, const DevicePagePorts& ports)
    : CTitleDialog(parent)
    , m_ui(new Ui::CChangeDeviceNetWidget)
    , m_ports(DevicePage::WithDefaults(ports))
{
    QWidget* form = new QWidget(this);
    m_ui->setupUi(form);
    ContentLayout()->addWidget(form);
    ApplyTexts();
    // Set before the dialog is first shown: Qt hides a visible window when its flags change.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint | Qt::WindowMinimizeButtonHint);
    // The dialog starts in its editing form, with no group choice and a fixed user name;
    // SetAddMode reverses all three settings.
    m_ui->m_lbGroup->hide();
    m_ui->comboBox_group->hide();
    m_ui->m_edUserName->setEnabled(false);
    // Each text as its field holds it: 63 bytes of user name and password,
    // 19 of each address, a terminator after each.
    DevicePage::LimitUtf8(m_ui->m_edUserName, int(sizeof(UserName)) - 1);
    DevicePage::LimitUtf8(m_ui->m_edPassWord, int(sizeof(PassWord)) - 1);
    for (QLineEdit* e : {m_ui->m_edIp, m_ui->m_edSubMask, m_ui->m_edGateWay})
        DevicePage::LimitUtf8(e, int(sizeof(NetConfig.IP)) - 1);
    DevicePage::StyleOperateButton(m_ui->m_btnOk, Tr("OK"), true);
    DevicePage::StyleOperateButton(m_ui->m_btnCancel, Tr("Cancel"), true);
    connect(m_ui->m_btnOk, &QToolButton::clicked, this, &CChangeDeviceNetWidget::slot_onbtnOk);
    connect(m_ui->m_btnCancel, &QToolButton::clicked, this, &CChangeDeviceNetWidget::slot_onbtnCancel);
    std::memset(&NetConfig, 0, sizeof NetConfig);
    std::memset(UserName, 0, sizeof UserName);
    std::memset(PassWord, 0, sizeof PassWord);
    SetTitle(Tr("Dev.change Net information of device"));
}

CChangeDeviceNetWidget::~CChangeDeviceNetWidget() = default;

// Calling this again after SetAddMode would put the network title back on groupBox_2, which then
// holds the group choice.
void CChangeDeviceNetWidget::ApplyTexts()
{
    Ui::CChangeDeviceNetWidget& f = *m_ui;
    f.groupBox_3->setTitle(Tr("Dev.Device info"));
    f.m_lbMAC->setText(Tr("Dev.Device MAC:"));
    f.m_lbFAC->setText(Tr("Dev.Model:"));
    f.groupBox->setTitle(Tr("Dev.Login Info"));
    f.m_lbUserName->setText(Tr("Dev.User name:"));
    f.m_lbPassword->setText(Tr("Dev.PassWord:"));
    f.groupBox_2->setTitle(Tr("Dev.Net Info"));
    f.m_lbIpAddr->setText(Tr("Dev.IP:"));
    f.m_lbSubMask->setText(Tr("Dev.SubMask:"));
    f.m_lbGateWay->setText(Tr("Dev.GateWay:"));
    f.m_lbGroup->setText(Tr("Dev.Group Name:"));
    f.m_lbTcpPort->setText(Tr("Dev.Device port:"));
}

// The texts go into the fixed-size fields first and the editors are filled from those, so the
// operator sees what the field really holds. Mask and gateway are left to the caller.
void CChangeDeviceNetWidget::FillFrom(const char* address, int port, const char* user, const char* password,
                                      const char* mac, int maker)
{
    PutText(NetConfig.IP, QString::fromUtf8(address));
    NetConfig.TCPPort = port;
    PutText(UserName, QString::fromUtf8(user));
    PutText(PassWord, QString::fromUtf8(password));
    m_ui->m_edUserName->setText(FieldText(UserName));
    m_ui->m_edPassWord->setText(FieldText(PassWord));
    m_ui->m_lbMACinfo->setText(QString::fromUtf8(mac));
    DeviceFactoryInfo info;
    // For a maker the data manager does not know, the model label keeps its present text.
    if (CDataManager::Instance()->GetDeviceFactory(maker, info) == 0)
        m_ui->m_lbFACinfo->setText(Tr(FieldText(info.Info)));
    m_ui->m_edIp->setText(FieldText(NetConfig.IP));
    m_ui->m_edTCP->setText(QString::number(port));
}

void CChangeDeviceNetWidget::SetSearchResult(const SearchResultRecord* r)
{
    if (!r)
        return;
    // A text that fills its whole array has no terminator. strnlen stops at the array's end, and
    // QByteArray adds the terminator that FillFrom's plain char pointers need.
    const QByteArray address(r->address, int(strnlen(r->address, sizeof r->address)));
    const QByteArray user(r->user, int(strnlen(r->user, sizeof r->user)));
    const QByteArray password(r->password, int(strnlen(r->password, sizeof r->password)));
    const QByteArray mac(r->mac, int(strnlen(r->mac, sizeof r->mac)));
    FillFrom(address.constData(), r->port, user.constData(), password.constData(), mac.constData(), r->adapterType);
    // Mask and gateway go only into the editors here; NetConfig gets them when OK is pressed.
    m_ui->m_edSubMask->setText(Octets(r->net.Submask));
    m_ui->m_edGateWay->setText(Octets(r->net.GateWay));
}

// Leaves the mask and gateway editors as they are, so outside add mode both must hold valid
// entries before OK goes through.
void CChangeDeviceNetWidget::SetDeviceInfo(const DEVICE_INFO* d)
{
    if (!d)
        return;
    const DEVICE_INFO copy(*d);
    // The temporary byte arrays behind these pointers live until the call returns, and FillFrom
    // copies the texts, so no pointer outlasts its buffer.
    FillFrom(FieldText(copy.Adress).toUtf8().constData(), copy.Port, FieldText(copy.UserName).toUtf8().constData(),
             FieldText(copy.PassWord).toUtf8().constData(), FieldText(copy.MAC).toUtf8().constData(), copy.DevFac);
}

void CChangeDeviceNetWidget::FillGroupCombo(int groupId, QComboBox* combo, bool clear)
{
    if (!combo)
        return;
    if (clear)
        combo->clear();
    DevicePage::FillGroupCombo(combo, groupId);
}

// Nothing here leads back to the editing form, so use a new dialog for that. Call this after the
// device was filled in or before, as the two do not touch the same controls' visibility.
void CChangeDeviceNetWidget::SetAddMode(int topGroupId)
{
    Ui::CChangeDeviceNetWidget& f = *m_ui;
    m_addMode = true;
    f.groupBox_2->setTitle(Tr("Dev.Device Group"));
    f.m_lbGroup->setText(Tr("Dev.Group Name:"));
    for (QWidget* w : {static_cast<QWidget*>(f.m_lbIpAddr), static_cast<QWidget*>(f.m_edIp),
                       static_cast<QWidget*>(f.m_lbSubMask), static_cast<QWidget*>(f.m_edSubMask),
                       static_cast<QWidget*>(f.m_lbGateWay), static_cast<QWidget*>(f.m_edGateWay),
                       static_cast<QWidget*>(f.m_lbTcpPort), static_cast<QWidget*>(f.m_edTCP),
                       static_cast<QWidget*>(f.groupBox_3)})
        w->hide();
    f.m_lbGroup->show();
    f.comboBox_group->show();
    f.m_edUserName->setEnabled(true);
    ORG_INFO probe;
    // Only the return code matters, probe is not read. An unknown group is replaced by the top
    // group, and a negative id from TopGroupId becomes 0.
    if (CDataManager::Instance()->GetGroup(topGroupId, probe) != 0)
        topGroupId = qMax(0, CDataManager::Instance()->TopGroupId());
    FillGroupCombo(topGroupId, f.comboBox_group, true);
    SetTitle(Tr("Dev.add new device"));
}

// Returns the message for the first rule broken, or an empty string when all hold. The order
// matters: the subnet can be worked out only from a parsed address and a proper mask, and the
// gateway is judged against both.
QString CChangeDeviceNetWidget::CheckNetwork(const QString& ip, const QString& mask, const QString& gateway,
                                             const QString& port)
{
    uint32_t address = 0, netmask = 0, gw = 0;
    if (!DevicePage::ParseDeviceIpv4(ip, address))
        return Tr("Tip.The IP address is not valid!");
    // A mask is ones followed by zeros, at least one of each kind of bit;
    // worded as the remote configuration's network page words it.
    if (!DevicePage::ParseIpv4(mask, netmask) || !netaddr::IsMask(netmask))
        return Tr("Tabard.Not a mask").arg(Tr("Tabard.Subnet mask"));
    // The subnet's first and last addresses name the subnet and all its
    // hosts; a subnet of two addresses has no such pair.
    const netaddr::Subnet subnet(address, netmask);
    const QString first = DevicePage::Ipv4Text(subnet.network), last = DevicePage::Ipv4Text(subnet.broadcast);
    if (subnet.IsOwn(address))
        return Tr("Tip.The IP address is the subnet's own!").arg(first, last);
    // A gateway that cannot be read, an empty one included, gets the same words as one outside the
    // subnet.
    if (!DevicePage::ParseIpv4(gateway, gw))
        return Tr("Tip.The gateway is not in the subnet of the address!");
    switch (netaddr::CheckGateway(address, netmask, gw)) {
    case netaddr::GatewayFault::kNotHost: return Tr("Tip.The gateway is not a host address!");
    case netaddr::GatewayFault::kOutsideSubnet:
    case netaddr::GatewayFault::kTheAddress: return Tr("Tip.The gateway is not in the subnet of the address!");
    case netaddr::GatewayFault::kSubnetOwn: return Tr("Tip.The gateway is the subnet's own!").arg(first, last);
    // Only a gateway without fault goes on to the port check; each other case has returned its
    // message.
    case netaddr::GatewayFault::kNone: break;
    }
    bool ok = false;
    const int p = port.trimmed().toInt(&ok);
    // toInt clears ok for empty text, letters and numbers too large for an int; 70000 converts
    // well and is stopped by the range.
    if (!ok || p < 1 || p > 65535)
        return Tr("Tip.Port must be between 1 and 65535!");
    return QString();
}

void CChangeDeviceNetWidget::slot_onbtnOk()
{
    Ui::CChangeDeviceNetWidget& f = *m_ui;
    // Add mode hides the network editors, so a complaint about them could not be acted on. Their
    // contents are still copied below.
    if (!m_addMode) {
        const QString failed = CheckNetwork(f.m_edIp->text().trimmed(), f.m_edSubMask->text().trimmed(),
                                            f.m_edGateWay->text().trimmed(), f.m_edTCP->text());
        if (!failed.isEmpty()) {
            m_ports.ask(failed, Tr("System.Prompt"), true, 0);
            return;
        }
    }
    // The members are overwritten only once the checks have passed. User name and password are
    // taken untrimmed, since a space may belong to them.
    PutText(UserName, f.m_edUserName->text());
    PutText(PassWord, f.m_edPassWord->text());
    // Sent as every dialog writes an address: numbers with leading zeros
    // read in decimal and written without them.
    PutText(NetConfig.IP, DevicePage::PlainAddress(f.m_edIp->text().trimmed()));
    PutText(NetConfig.SubMask, DevicePage::PlainAddress(f.m_edSubMask->text().trimmed()));
    PutText(NetConfig.GateWay, DevicePage::PlainAddress(f.m_edGateWay->text().trimmed()));
    // The id is the entry's data, not its position in the list; without a selection the group is
    // 0.
    GroupId = f.comboBox_group->currentIndex() >= 0 ? uint32_t(f.comboBox_group->currentData().toLongLong()) : 0u;
    // In add mode the port was not checked, and text that is no number becomes 0.
    NetConfig.TCPPort = f.m_edTCP->text().trimmed().toInt();
    // Comes last, because accept() ends a modal run and the caller may then read the members.
    accept();
}

void CChangeDeviceNetWidget::slot_onbtnCancel()
{
    // The editors are not copied back, so the members stay as they were last filled.
    reject();
}
