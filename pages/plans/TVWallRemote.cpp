// CTVWallPage: the remote channel editor, the second page of the right-hand
// stack. A double-click on a row of the remote-channel list opens its record;
// Determine writes the form back into the record (nothing reaches the decoder
// before Apply), Cancel leaves it.
#include "pages/plans/TVWallPage.h"

#include "ui_TVWallPage.h"

#include "core/DataManager.h"
#include "core/Tr.h"
#include "pages/devices/DevicePageCommon.h"
#include "pages/live/DeviceTreeData.h"
#include "pages/plans/MyTreeForChTour.h"
#include "widgets/PlainText.h"

using namespace DigiChTour;

namespace {

// The stored device type of each entry of the device-type list: the inverse
// of the opening table below, so that every entry opens again where it was
// stored.
const uint32_t kTypeOfEntry[] = {0, 3, 2, 5, 7, 10, 11, 12, 13, 14};
const int kEntries = int(sizeof kTypeOfEntry / sizeof kTypeOfEntry[0]);

// Which fields a record of a stored type fills when it is opened. Type 2 is
// the one the decoders hand up for the cameras they keep (their own mode 0):
// it shows all its fields, as types 0 and 3 do.
enum FilledFields { FILL_NONE, FILL_ALL, FILL_ADDRESS_CHANNEL };

FilledFields FieldsOfType(uint32_t type)
{
    switch (type) {
    case 0:
    case 2:
    case 3: return FILL_ALL;
    case 7:
    case 8: return FILL_ADDRESS_CHANNEL;
    default: return FILL_NONE;
    }
}

} // namespace

uint32_t CTVWallPage::DeviceTypeOfEntry(int entry)
{
    return entry >= 0 && entry < kEntries ? kTypeOfEntry[entry] : 0;
}

int CTVWallPage::EntryOfDeviceType(uint32_t type)
{
    switch (type) {
    case 0: return 0;
    case 3: return 1;
    case 5:
    case 6: return 3;
    case 7:
    case 8: return 4;
    case 10: return 5;
    case 11: return 6;
    case 12: return 7;
    case 13: return 8;
    case 14: return 9;
    case 1:
    case 2:
    case 4:
    case 9: return int(type);
    default: return -1;
    }
}

bool CTVWallPage::ValidPort(const QString& text)
{
    bool number = false;
    const int port = text.trimmed().toInt(&number);
    return number && port >= 1 && port <= 65535;
}

bool CTVWallPage::PortShown(uint32_t deviceType)
{
    return FieldsOfType(deviceType) == FILL_ALL;
}

bool CTVWallPage::AddressShown(uint32_t deviceType)
{
    return FieldsOfType(deviceType) != FILL_NONE;
}

bool CTVWallPage::FieldHoldsAddress(const QString& address)
{
    return DevicePage::ClassifyDeviceAddress(address) == netaddr::DeviceAddress::kIpv4;
}

bool CTVWallPage::ValidAddress(const QString& text)
{
    // What the record holds (63 bytes), by the rule of every address a
    // device is reached at: one host's IPv4 address or a host name.
    if (text.isEmpty() || text.size() > 63)
        return false;
    const netaddr::DeviceAddress kind = DevicePage::ClassifyDeviceAddress(text);
    return kind == netaddr::DeviceAddress::kIpv4 || kind == netaddr::DeviceAddress::kHostName;
}

QString CTVWallPage::AddressOfField(const QString& text)
{
    QString address = text;
    address.remove(QLatin1Char(' '));
    if (QString(address).remove(QLatin1Char('.')).isEmpty())
        return QString();
    return DevicePage::PlainAddress(address);
}

void CTVWallPage::InitRemoteForm()
{
    // Each text as its record's field holds it (the name in UTF-8, user name
    // and password in Latin-1, a terminator after each): what does not fit
    // is refused where it is typed, with a word at the field.
    DevicePage::LimitName(m_ui->m_leCfgName, int(sizeof(RemoteChannelCfg::name)) - 1);
    DevicePage::LimitLatin1(m_ui->m_leUserName, int(sizeof(RemoteChannelCfg::userName)) - 1);
    DevicePage::LimitLatin1(m_ui->m_lePassword, int(sizeof(RemoteChannelCfg::password)) - 1);
}

void CTVWallPage::RefuseRemoteField(QLineEdit* field, const char* textKey)
{
    Ask(textKey, "Prompt", true, 0);
    field->setFocus();
    field->selectAll();
}

void CTVWallPage::RefuseRemoteField(QLineEdit* field, const QString& text)
{
    AskText(text, "Prompt", true, 0);
    field->setFocus();
    field->selectAll();
}

CTVWallPage::RemoteForm CTVWallPage::ReadRemoteForm() const
{
    RemoteForm f;
    f.type = m_ui->m_cbDevType->currentIndex();
    f.name = FieldLimit::FieldName(m_ui->m_leCfgName);
    f.address = m_ui->m_leIP->text();
    f.port = m_ui->m_lePort->text();
    f.channel = m_ui->m_cbRmChannel->currentText();
    f.stream = m_ui->m_cbStreamType->currentIndex();
    f.transport = m_ui->m_cbProtocol->currentIndex();
    f.presetOn = m_ui->m_presetEnable->isChecked();
    f.preset = m_ui->m_lePreset->text();
    f.user = m_ui->m_leUserName->text();
    f.password = m_ui->m_lePassword->text();
    return f;
}

void CTVWallPage::ClearRemoteForm()
{
    m_ui->m_cbDevType->setCurrentIndex(0);
    for (QLineEdit* e : {m_ui->m_leCfgName, m_ui->m_leIP, m_ui->m_lePort, m_ui->m_lePreset, m_ui->m_leUserName,
                         m_ui->m_lePassword})
        e->clear();
    m_ui->m_cbRmChannel->clear();
    m_ui->m_cbRmChannel->setEditText(QString());
    m_ui->m_cbStreamType->setCurrentIndex(0);
    m_ui->m_cbProtocol->setCurrentIndex(0);
    m_ui->m_presetEnable->setChecked(false);
    m_remoteShown = ReadRemoteForm();
}

void CTVWallPage::onRomoteChannelModeUI(QModelIndex index)
{
    ClearRemoteForm();
    const int row = index.row();
    const DigiChTourEntry& e = Entry(m_nOutput);
    if (row < 0 || row >= RecordCount(e))
        return;
    m_nRemoteRow = row;
    const RemoteChannelCfg& r = e.records[row];
    m_ui->m_cbDevType->setCurrentIndex(EntryOfDeviceType(r.deviceType));
    const QString address = Latin1Field(r.address, sizeof r.address);
    const QString channelText = QString::number(qulonglong(r.remoteChannel) + 1);
    switch (FieldsOfType(r.deviceType)) {
    case FILL_ALL: {
        FieldLimit::ShowStoredName(m_ui->m_leCfgName, Utf8Field(r.name, sizeof r.name));
        m_ui->m_leIP->setText(address);
        m_ui->m_lePort->setText(QString::number(r.port));
        DEVICE_INFO* dev = CDataManager::Instance()->FindDeviceByAddress(QStringLiteral("%1:%2").arg(address).arg(r.port));
        if (dev) {
            for (int n = 1; n <= qBound(0, dev->TotalChannel, 1024); ++n)
                m_ui->m_cbRmChannel->addItem(QString::number(n));
            dev->Release();
            m_ui->m_cbRmChannel->setCurrentIndex(r.remoteChannel < uint32_t(m_ui->m_cbRmChannel->count())
                                                     ? int(r.remoteChannel) : -1);
        }
        if (m_ui->m_cbRmChannel->currentIndex() < 0)
            m_ui->m_cbRmChannel->setEditText(channelText);
        m_ui->m_cbStreamType->setCurrentIndex(r.streamType <= 1 ? int(r.streamType) : -1);
        m_ui->m_cbProtocol->setCurrentIndex(r.transport <= 1 ? int(r.transport) : -1);
        m_ui->m_presetEnable->setChecked(r.presetEnable != 0);
        m_ui->m_lePreset->setText(QString::number(r.presetNo));
        m_ui->m_leUserName->setText(Latin1Field(r.userName, sizeof r.userName));
        m_ui->m_lePassword->setText(Latin1Field(r.password, sizeof r.password));
        break;
    }
    case FILL_ADDRESS_CHANNEL:
        m_ui->m_leIP->setText(address);
        m_ui->m_cbRmChannel->setEditText(channelText);
        break;
    case FILL_NONE:
        break;
    }
    m_remoteShown = ReadRemoteForm();
    m_ui->rightStack->setCurrentIndex(1);
}

bool CTVWallPage::StoreRemoteForm(RemoteChannelCfg& r)
{
    // Only what the operator changed is written: a field left as the record
    // filled it (or left empty where the form could not show the record's
    // value) keeps the record's bytes.
    const RemoteForm now = ReadRemoteForm();
    const RemoteForm& was = m_remoteShown;
    const QString address = AddressOfField(now.address);
    const bool newAddress = now.address != was.address;
    // The field takes digits and dots only: its refusal speaks of an IPv4
    // address, not of host names.
    if (newAddress && !address.isEmpty() && !ValidAddress(address)) {
        RefuseRemoteField(m_ui->m_leIP, Tr("TVWall.Not a camera address").arg(Tr("TVWall.IPAddress:")));
        return false;
    }
    // A record of a kind the decoder reaches by address is not written
    // without one (the decoder would be sent a channel of no address): the
    // field emptied, or a record that had none written with other fields.
    const uint32_t type = now.type != was.type && now.type >= 0 ? DeviceTypeOfEntry(now.type) : r.deviceType;
    const bool written = !(now == was);
    const bool noAddress = newAddress ? address.isEmpty() : r.address[0] == 0;
    if (written && noAddress && AddressShown(type)) {
        RefuseRemoteField(m_ui->m_leIP,
                          Tr("TVWall.Enter a camera address").arg(Tr("TVWall.IPAddress:"), Tr("TVWall.DeviceName:")));
        return false;
    }
    // A port takes 1 to 65535, whether typed or shown from the record (a
    // record the decoder never wrote holds 0): anything else is refused, not
    // bounded. A record of a kind whose port the form does not show leaves
    // the field empty, and the record's port is not the form's to judge.
    const int port = now.port.trimmed().toInt();
    const bool portInPlay = !now.port.isEmpty() || !was.port.isEmpty();
    if (portInPlay && !ValidPort(now.port)) {
        RefuseRemoteField(m_ui->m_lePort, "Tip.Port must be between 1 and 65535!");
        return false;
    }
    if (now.type != was.type && now.type >= 0)
        r.deviceType = DeviceTypeOfEntry(now.type);
    if (now.name != was.name)
        SetField(r.name, sizeof r.name, now.name.toUtf8());
    if (newAddress)
        SetField(r.address, sizeof r.address, address.toLatin1());
    if (now.port != was.port)
        r.port = uint32_t(port);
    if (now.channel != was.channel) {
        // A channel typed into the field counts from 1; else the list's entry.
        bool typed = false;
        const int number = now.channel.trimmed().toInt(&typed);
        if (typed && number >= 1)
            r.remoteChannel = uint32_t(number - 1);
        else
            r.remoteChannel = uint32_t(qMax(0, m_ui->m_cbRmChannel->currentIndex()));
    }
    if (now.stream != was.stream && now.stream >= 0)
        r.streamType = uint32_t(now.stream);
    if (now.transport != was.transport && now.transport >= 0)
        r.transport = uint32_t(now.transport);
    if (now.presetOn != was.presetOn)
        r.presetEnable = now.presetOn ? 1 : 0;
    if (now.preset != was.preset)
        r.presetNo = uint32_t(qMax(0, now.preset.toInt()));
    if (now.user != was.user)
        SetField(r.userName, sizeof r.userName, now.user.toLatin1());
    if (now.password != was.password)
        SetField(r.password, sizeof r.password, now.password.toLatin1());
    return true;
}

void CTVWallPage::on_m_determineBtn_clicked()
{
    DigiChTourEntry& e = Entry(m_nOutput);
    if (m_nRemoteRow >= 0 && m_nRemoteRow < RecordCount(e) && !StoreRemoteForm(e.records[m_nRemoteRow]))
        return;
    m_ui->rightStack->setCurrentIndex(0);
}

void CTVWallPage::on_m_remoteCancelBtn_clicked()
{
    m_ui->rightStack->setCurrentIndex(0);
}

void CTVWallPage::onRomoteDeviceSelected(int index)
{
    if (index <= 0)
        return;
    const QString address = m_ui->m_cbRmDev->itemData(index).toString();
    // The list offers only addresses the field holds (FillRemoteDevices).
    if (FieldHoldsAddress(address))
        m_ui->m_leIP->setText(address);
}

void CTVWallPage::FillRemoteDevices()
{
    QComboBox* box = m_ui->m_cbRmDev;
    box->clear();
    box->addItem(Tr("Select Device"));
    CDataManager* store = CDataManager::Instance();
    // Only devices whose address the masked field can hold: one host's
    // dotted IPv4 address, written as every dialog writes it. A device
    // reached by host name or by cloud id is not offered (its address would
    // be dropped by the field, and the record's address wiped).
    for (DEVICE_INFO* dev = store->FirstDevice(); dev; dev = store->NextDevice()) {
        const QString address = DevicePage::PlainAddress(QString::fromUtf8(dev->Adress));
        const bool cloud = dev->bIp == 3 || dev->bIp == 4 || dev->bIp == 5;
        if (cloud || !FieldHoldsAddress(address)) {
            dev->Release();
            continue;
        }
        const QString text = OneLineText(DeviceTreeData::DeviceText(*dev));
        box->addItem(text, address);
        box->setItemData(box->count() - 1, PlainToolTip(text), Qt::ToolTipRole);
        dev->Release();
    }
    box->setCurrentIndex(0);
}
