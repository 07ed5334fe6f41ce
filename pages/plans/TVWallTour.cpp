// CTVWallPage: the channel tour of a decoder output (configuration code 49):
// picking an output, reading it, the tour controls, drops of camera channels,
// the check boxes and Apply.
#include "pages/plans/TVWallPage.h"

#include "ui_TVWallPage.h"

#include "core/ConfigBlock.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "core/XmlHelpers.h"
#include "device/ConfigureHandle.h"
#include "pages/devices/DevicePageCommon.h"
#include "pages/live/DeviceTreeData.h"
#include "pages/plans/MyTreeForChTour.h"
#include "pages/plans/TVWall.h"
#include "widgets/PlainText.h"

#include <QToolTip>
#include <QTreeWidgetItem>

#include <climits>
#include <cstring>

namespace DigiChTour {

QByteArray FieldBytes(const char* field, size_t width)
{
    return QByteArray(field, int(strnlen(field, width)));
}

void SetField(char* field, size_t width, const QByteArray& bytes)
{
    XmlHelpers::CopyText(field, width, bytes.constData());
}

} // namespace DigiChTour

using namespace DigiChTour;

DigiChTourEntry& CTVWallPage::Entry(int output)
{
    return m_tourCfg->entries[qBound(0, output, int(kOutputs) - 1)];
}

void CTVWallPage::ClearTourControls()
{
    m_ui->m_checkable->setChecked(false);
    m_ui->m_cbAVDecode->setCurrentIndex(2);
    m_ui->m_cbDecodePolicy->setCurrentIndex(2);
    m_ui->m_cbLinkMode->setCurrentIndex(0);
    m_ui->m_spStayTime->setMaximum(99);
    m_ui->m_spStayTime->setValue(0);
    m_ui->m_leCfgNum->clear();
    m_pChannelList->clear();
}

void CTVWallPage::ShowTourEntry(int output)
{
    const DigiChTourEntry& e = Entry(output);
    m_ui->m_checkable->setChecked(e.enable != 0);
    const int policy = e.decodePolicy;
    m_ui->m_cbDecodePolicy->setCurrentIndex(policy >= -2 && policy <= 2 ? policy + 2 : -1);
    m_ui->m_cbAVDecode->setCurrentIndex(e.avDecode <= 2 ? int(e.avDecode) : -1);
    m_ui->m_cbLinkMode->setCurrentIndex(e.linkMode <= 1 ? int(e.linkMode) : -1);
    m_ui->m_leCfgNum->setText(QString::number(qulonglong(e.configNo) + 1));
    // A stay the decoder holds beyond the field's usual 99 s shows and goes
    // back as it is.
    const int stay = e.stayTime > uint32_t(INT_MAX) ? INT_MAX : int(e.stayTime);
    m_ui->m_spStayTime->setMaximum(qMax(99, stay));
    m_ui->m_spStayTime->setValue(stay);
}

void CTVWallPage::StoreTourEntry(int output)
{
    DigiChTourEntry& e = Entry(output);
    e.enable = m_ui->m_checkable->isChecked() ? 1 : 0;
    // Combos without a selection (the decoder holds a value they do not
    // list) keep the stored value.
    if (m_ui->m_cbDecodePolicy->currentIndex() >= 0)
        e.decodePolicy = m_ui->m_cbDecodePolicy->currentIndex() - 2;
    if (m_ui->m_cbAVDecode->currentIndex() >= 0)
        e.avDecode = uint32_t(m_ui->m_cbAVDecode->currentIndex());
    if (m_ui->m_cbLinkMode->currentIndex() >= 0)
        e.linkMode = uint32_t(m_ui->m_cbLinkMode->currentIndex());
    const int number = m_ui->m_leCfgNum->text().toInt() - 1;
    e.configNo = uint32_t(qMax(0, number));
    e.stayTime = uint32_t(qMax(0, m_ui->m_spStayTime->value()));
}

QString CTVWallPage::RowText(const RemoteChannelCfg& r) const
{
    if (r.name[0])
        return Utf8Field(r.name, sizeof r.name);
    return QStringLiteral("%1:%2").arg(Latin1Field(r.address, sizeof r.address)).arg(qulonglong(r.remoteChannel) + 1);
}

QString CTVWallPage::CellText(int output) const
{
    const DigiChTourEntry& e = m_tourCfg->entries[output];
    if (e.linkMode != 0)
        return Tr("multiple");
    if (e.configNo >= uint32_t(kRecords))
        return QStringLiteral("?");
    const RemoteChannelCfg& r = e.records[e.configNo];
    // No remote channel at the output's number (an output never set up, or
    // never read): the cell says so as a new monitor's cell does, rather than
    // a channel of no address.
    if (r.address[0] == 0)
        return Tr("TVWall.NO Message");
    return QStringLiteral("%1:%2").arg(Latin1Field(r.address, sizeof r.address)).arg(qulonglong(r.remoteChannel) + 1);
}

void CTVWallPage::AddRemoteChannelRow(int record)
{
    const RemoteChannelCfg& r = Entry(m_nOutput).records[record];
    auto* item = new QTreeWidgetItem(m_pChannelList);
    item->setText(0, QStringLiteral("%1").arg(record + 1));
    item->setCheckState(0, r.enable != 0 ? Qt::Checked : Qt::Unchecked);
    item->setText(1, RowText(r));
}

void CTVWallPage::changeFocusedChannel(int deviceId, int output)
{
    m_ui->rightStack->setCurrentIndex(0);
    ClearTourControls();
    if (deviceId == -1) {
        m_ui->m_lbtagetChannel->clear();
        return;
    }
    m_nDecoderId = deviceId;
    m_nOutput = qBound(0, output, int(kOutputs) - 1);
    m_pChannelList->clear();
    DEVICE_INFO dev;
    const bool found = CDataManager::Instance()->CopyDevice(deviceId, dev);
    const QString name = !found ? QString::number(deviceId)
                                : OneLineText(DeviceTreeData::DeviceText(dev));
    m_ui->m_lbtagetChannel->setText(
        QStringLiteral("%1:%2 %3%4").arg(Tr("Device"), name, Tr("Channel")).arg(m_nOutput + 1));
    m_ui->rightStack->setEnabled(false);
    if (!found)
        return;
    if (dev.LoginHandle == 0)
        CConfigureHandle::Instance()->LoginDevice(deviceId);
    else
        RequestRead(deviceId, m_nOutput);
}

void CTVWallPage::RequestRead(int decoder, int output)
{
    if (CConfigureHandle::Instance()->RequestDigiChTour(decoder, output, *m_receive) == 0) {
        m_reads.emplace_back(decoder, output);
        return;
    }
    // Nothing will answer a request that was not sent.
    ReadFinished(false);
}

void CTVWallPage::deviceLogined(long deviceId)
{
    if (deviceId == 0 || deviceId != m_nDecoderId)
        return;
    DEVICE_INFO dev;
    if (!CDataManager::Instance()->CopyDevice(int(deviceId), dev))
        return;
    const int outputs = qBound(0, dev.DigitChannel, int(kOutputs));
    if (outputs == 0) {
        RequestRead(int(deviceId), m_nOutput);
        return;
    }
    for (int n = 0; n < outputs; ++n)
        RequestRead(int(deviceId), n);
}

void CTVWallPage::updateDigiChTour(bool ok)
{
    // An answer to a read of another page.
    if (m_reads.empty())
        return;
    const int output = m_reads.front().second;
    m_reads.pop_front();
    if (ok && output >= 0 && output < int(kOutputs)) {
        const size_t at = cfgblock::TOUR_SLOT_FIRST + size_t(output) * cfgblock::TOUR_SLOT_BYTES;
        DigiChTourEntry& e = m_tourCfg->entries[output];
        CObjectRegistry::WithObject<CConfigBlock>(uint32_t(m_receive->KeyWord()), [&](CConfigBlock* b) {
            std::memcpy(&e, b->Data() + at, sizeof e);
        });
    }
    ReadFinished(ok);
}

void CTVWallPage::ReadFinished(bool ok)
{
    ShowTourEntry(m_nOutput);
    m_pChannelList->clear();
    for (int k = 0; k < 4; ++k)
        m_ui->m_TVWall->setShowMessage(CellText(k), m_nDecoderId, k);
    const int count = RecordCount(Entry(m_nOutput));
    for (int j = 0; j < count; ++j)
        AddRemoteChannelRow(j);
    m_pChannelList->m_bDropEnabled = ok;
    if (!ok)
        Ask("Tip.Get digital Channel Tour failed!", "Prompt", true, 0);
    m_ui->rightStack->setEnabled(true);
}

void CTVWallPage::on_m_applyBtn_clicked()
{
    // Before an output of a decoder is picked there is nothing to write to:
    // the operator is asked to pick one, and no request goes out.
    if (m_nDecoderId == 0) {
        Ask("Tip.Please select a channel!", "Prompt", true, 0);
        return;
    }
    StoreTourEntry(m_nOutput);
    // A ticked row goes to the decoder with an address and a port it can
    // use: a row of no address (of a kind the decoder reaches by address) or
    // whose port is outside 1 to 65535 (one the decoder never wrote holds 0)
    // is opened in the editor at that field, and nothing is sent.
    const DigiChTourEntry& entry = Entry(m_nOutput);
    for (int j = 0; j < RecordCount(entry); ++j) {
        const RemoteChannelCfg& r = entry.records[j];
        if (r.enable == 0)
            continue;
        if (AddressShown(r.deviceType) && r.address[0] == 0) {
            onRomoteChannelModeUI(m_pChannelList->model()->index(j, 0));
            RefuseRemoteField(m_ui->m_leIP, Tr("Tip.Remote channel %1 has no address!").arg(j + 1));
            return;
        }
        if (!PortShown(r.deviceType) || (r.port >= 1 && r.port <= 65535))
            continue;
        onRomoteChannelModeUI(m_pChannelList->model()->index(j, 0));
        RefuseRemoteField(m_ui->m_lePort, Tr("Tip.The port of remote channel %1 must be between 1 and 65535!")
                                              .arg(j + 1)
                                              .arg(r.port));
        return;
    }
    auto write = std::make_unique<PendingWrite>();
    write->snapshot.reset(new CConfigBlock(sizeof(DigiChTourCfg)));
    std::memcpy(write->snapshot->Data(), m_tourCfg.get(), sizeof(DigiChTourCfg));
    write->decoder = m_nDecoderId;
    write->output = m_nOutput;
    if (CConfigureHandle::Instance()->RequestSetDigiChTour(m_nDecoderId, m_nOutput, *write->snapshot) != 0) {
        Ask("Set digital channel tour configure failed!", "error", true, 1);
        return;
    }
    m_writes.push_back(std::move(write));
}

void CTVWallPage::digiChTourCfgSeted(bool ok)
{
    if (m_writes.empty())
        return;
    const std::unique_ptr<PendingWrite> done = std::move(m_writes.front());
    m_writes.pop_front();
    if (!ok) {
        // The edits stay in the working block.
        Ask("Set digital channel tour configure failed!", "error", true, 1);
        return;
    }
    RequestRead(done->decoder, done->output);
}

void CTVWallPage::on_m_tourCancelBtn_clicked()
{
    // The picked output as the decoder holds it.
    if (m_nDecoderId != 0)
        changeFocusedChannel(m_nDecoderId, m_nOutput);
}

void CTVWallPage::onLinkModeChanged(int index)
{
    if (index != 0 && index != 1)
        return;
    const bool single = index == 0;
    m_ui->m_lbStayTime->setVisible(!single);
    m_ui->m_spStayTime->setVisible(!single);
    m_ui->m_lbCfgNum->setVisible(single);
    m_ui->m_leCfgNum->setVisible(single);
}

void CTVWallPage::OnTreeItemClicked(QTreeWidgetItem* item, int)
{
    if (!item)
        return;
    const int row = m_pChannelList->indexOfTopLevelItem(item);
    if (row < 0 || row >= kRecords)
        return;
    Entry(m_nOutput).records[row].enable = item->checkState(0) == Qt::Checked ? 1 : 0;
}

void CTVWallPage::onDropEvent(Tree_Item_Node* node)
{
    if (!node)
        return;
    DEVICE_INFO dev;
    if (!CDataManager::Instance()->CopyDevice(int(node->ID), dev))
        return;
    DigiChTourEntry& e = Entry(m_nOutput);
    const int count = RecordCount(e);
    int j = 0;
    while (j < count && e.records[j].enable != 0)
        ++j;
    if (j >= count)
        return;
    RemoteChannelCfg& r = e.records[j];
    // The decoder logs in to the camera with the bytes the client sends it:
    // an address, user name or password its record cannot hold whole would
    // be a wrong one. Such a channel is refused in words, the row left free.
    // A dotted address as every dialog writes it (no leading zeros).
    const QByteArray address = DevicePage::PlainAddress(QString::fromUtf8(FieldBytes(dev.Adress, sizeof dev.Adress)))
                                   .toUtf8();
    const QByteArray user = FieldBytes(dev.UserName, sizeof dev.UserName);
    const QByteArray password = FieldBytes(dev.PassWord, sizeof dev.PassWord);
    const QString device = DeviceTreeData::DeviceText(dev);
    if (address.size() >= int(sizeof r.address)) {
        AskText(Tr("Tip.A remote channel cannot hold the address of %1!").arg(device), "Prompt", true, 0);
        return;
    }
    if (user.size() >= int(sizeof r.userName)) {
        AskText(Tr("Tip.A remote channel cannot hold the user name of %1!").arg(device), "Prompt", true, 0);
        return;
    }
    if (password.size() >= int(sizeof r.password)) {
        AskText(Tr("Tip.A remote channel cannot hold the password of %1!").arg(device), "Prompt", true, 0);
        return;
    }
    r.enable = 1;
    r.presetNo = 0;
    r.streamType = 0;
    r.remoteChannel = node->ChannelNo;
    r.port = uint32_t(dev.Port);
    SetField(r.address, sizeof r.address, address);
    SetField(r.userName, sizeof r.userName, user);
    SetField(r.password, sizeof r.password, password);
    r.deviceType = 0;
    // The name is the address and the channel, cut at a whole character to
    // the record's 31 bytes when longer; the cut is said at the row.
    const QString name = QStringLiteral("%1:%2").arg(QString::fromUtf8(address)).arg(qulonglong(node->ChannelNo) + 1);
    const QString kept = DevicePage::FitText(name, int(sizeof r.name) - 1, DevicePage::FieldCoding::Utf8);
    SetField(r.name, sizeof r.name, kept.toUtf8());
    if (QTreeWidgetItem* row = m_pChannelList->topLevelItem(j)) {
        row->setText(1, Utf8Field(r.name, sizeof r.name));
        row->setCheckState(0, Qt::Checked);
        if (kept != name && m_pChannelList->isVisible()) {
            const QRect at = m_pChannelList->visualItemRect(row);
            QToolTip::showText(m_pChannelList->viewport()->mapToGlobal(at.bottomLeft()),
                               Tr("TVWall.The name was cut to %1 bytes").arg(int(sizeof r.name) - 1).arg(name, kept),
                               m_pChannelList);
        }
    }
}
