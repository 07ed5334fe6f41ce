// CDeviceAddPage: the LAN search half: search, rows per adapter, ticks by
// hand and by maker, adding the ticked devices, network changes of a found
// device (request 274) and their answers.
#include "pages/devices/DeviceAddPage.h"

#include "ui_DeviceAddPage.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "device/ConfigureHandle.h"
#include "pages/devices/ChangeDeviceNetWidget.h"
#include "pages/devices/DeviceInfoPage.h"
#include "pages/devices/DevicePageCommon.h"

#include <QButtonGroup>
#include <QHash>
#include <QRadioButton>
#include <QTableWidget>

#include <cstring>

using DevicePage::FieldText;

namespace {

// A found device's address as every dialog writes one (no leading zeros):
// a device may hand up "127.0.0.012", which it took as it stands.
void WritePlainAddress(DEVICE_INFO& dev)
{
    // The new text is built before the field is zeroed, because its source is that same field.
    // Zeroing all of it leaves no tail of a longer old text behind: an ending ".012" becomes ".12"
    // with nothing after it.
    const QByteArray address = DevicePage::PlainAddress(FieldText(dev.Adress)).toUtf8();
    std::memset(dev.Adress, 0, sizeof dev.Adress);
    DEVICE_INFO::SetText(dev.Adress, address.constData());
}

// The makers that have a radio of their own.
bool HasRadio(int maker) { return (maker >= 0 && maker <= 7) || (maker >= 9 && maker <= 14); }

// False for a row that MarkManaged has greyed, since that takes every flag off its cells, and for
// a row without a first cell. The tick methods use this to pass over rows that can't be chosen.
bool Flagged(const QTableWidgetItem* item) { return item && item->flags() != Qt::NoItemFlags; }

QString TextOf(const QTableWidget* t, int row, int column)
{
    const QTableWidgetItem* item = t->item(row, column);
    return item ? item->text() : QString();
}

// The length is bounded by the field's size, so a field filled to its last byte without a
// terminator is read up to its end and no further.
QByteArray FieldBytes(const char* field, size_t size)
{
    return QByteArray(field, int(strnlen(field, size)));
}

// The MACs of found devices, for a prompt.
QString MacsOf(const QList<SearchResultRecord>& found)
{
    QStringList macs;
    for (const SearchResultRecord& r : found)
        macs << QString::fromUtf8(FieldBytes(r.mac, sizeof r.mac));
    return macs.join(QStringLiteral(", "));
}

// The managed devices by "address:port", each with the lowest id that has it.
QHash<QString, int> ManagedAddresses()
{
    QHash<QString, int> out;
    CDataManager* store = CDataManager::Instance();
    for (DEVICE_INFO* dev = store->FirstDevice(); dev; dev = store->NextDevice()) {
        // Both sides as every dialog writes an address (no leading zeros).
        const QString key = DevicePage::PlainAddress(FieldText(dev->Adress)) + QLatin1Char(':') + QString::number(dev->Port);
        // The first device met keeps the key, so "lowest id" holds as long as the store walks its
        // devices in ascending id order.
        if (!out.contains(key))
            out.insert(key, dev->ID);
        dev->Release();
    }
    return out;
}

} // namespace

QRadioButton* CDeviceAddPage::MakerRadio(int maker) const
{
    // Null for a number without a radio, such as 8 or 15, so callers must check the result. The
    // others are looked up by object name: 9 finds "radio_9".
    if (maker == DevicePage::kAllMakers)
        return m_ui->radio_All;
    if (!HasRadio(maker))
        return nullptr;
    return findChild<QRadioButton*>(QStringLiteral("radio_%1").arg(maker));
}

int CDeviceAddPage::MakerOfRadio(const QAbstractButton* button) const
{
    // The reverse of MakerRadio, by comparing pointers. A null button, as when no radio is
    // checked, gives -1, which SelectByMaker refuses.
    if (!button)
        return -1;
    if (button == m_ui->radio_All)
        return DevicePage::kAllMakers;
    for (int maker = 0; maker <= 14; ++maker)
        if (HasRadio(maker) && MakerRadio(maker) == button)
            return maker;
    return -1;
}

void CDeviceAddPage::InitMakerButtons()
{
    // Every maker's radio is hidden first; only those the store lists below are shown again and
    // join the group. A radio that stays hidden is thus never the group's checked button.
    for (int maker = 0; maker <= 14; ++maker)
        if (QRadioButton* r = MakerRadio(maker))
            r->hide();
    m_makerGroup = new QButtonGroup(this);
    m_makerGroup->setExclusive(true);
    CDataManager* store = CDataManager::Instance();
    DeviceFactoryInfo info;
    // The store answers 0 for as long as it has filled info, so an empty list ends the loop before
    // its first pass and leaves radio_All alone in the group.
    for (int r = store->FirstDeviceFactory(info); r == 0; r = store->NextDeviceFactory(info)) {
        QRadioButton* radio = HasRadio(info.Maker) ? MakerRadio(info.Maker) : nullptr;
        if (!radio)
            continue;
        radio->show();
        radio->setText(Tr(FieldText(info.Info)));
        m_makerGroup->addButton(radio);
    }
    m_makerGroup->addButton(m_ui->radio_All);
    connect(m_makerGroup, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            &CDeviceAddPage::slot_tabChange);
}

void CDeviceAddPage::SetSearchControlsEnabled(bool enabled)
{
    m_ui->m_btnsearch->SetEnabled(enabled);
    m_ui->widget_radio->setEnabled(enabled);
    m_ui->m_ckAll->setEnabled(enabled);
}

void CDeviceAddPage::slot_Onsearch()
{
    // With both counts at 0, slot_searchResult drops adapter answers until the total of the new
    // search has come in.
    m_expected = m_received = 0;
    // The controls stay off until slot_searchResult has counted the last adapter, or has been told
    // that there is none to wait for.
    SetSearchControlsEnabled(false);
    // The old results go before the search starts, so none of the new ones
    // can be cleared with them.
    CDataManager::Instance()->ClearSearchResults();
    m_ui->m_searchtableWidget->clearContents();
    m_ui->m_searchtableWidget->setRowCount(0);
    LogicMsg m;
    m.Clear();
    m.command = LMSG_SEARCH_LAN_DEVICES;
    m.kind = LMSG_KIND_NOTIFY;
    m.SetWord(4, 0);
    m_ports.send(m);
    // AppendSearchRows gives new rows the state of this box, so rows that arrive from here on
    // start unticked.
    m_ui->m_ckAll->setChecked(false);
}

void CDeviceAddPage::slot_searchResult(int result, int total, int adapter)
{
    // Adapter -1 carries the number of answers to expect, any other value is one adapter's answer.
    // With a total of 3 the controls come back on the third answer; with a total of 0 there is
    // nothing to wait for and they come back at once.
    if (adapter == -1) {
        if (total < 1) {
            m_expected = m_received = 0;
            SetSearchControlsEnabled(true);
        } else {
            m_expected = total;
            m_received = 0;
        }
        return;
    }
    if (m_received >= m_expected)
        return;   // no search waits for this adapter
    // A negative result adds no rows but is still counted below. Otherwise one failed adapter
    // would keep the search controls disabled.
    if (result >= 0)
        AppendSearchRows(adapter);
    ++m_received;
    if (m_received == m_expected)
        SetSearchControlsEnabled(true);
}

void CDeviceAddPage::RefreshSearchTable(int adapter)
{
    // One map serves all the makers of a full rebuild, so the managed devices are walked at most
    // once and not fifteen times.
    QHash<QString, int> managed;
    bool managedKnown = false;
    // -1 rebuilds the table from the store; ticks set by hand go with the old rows. Any other
    // adapter in range has its rows appended below those already there.
    if (adapter == -1) {
        m_ui->m_searchtableWidget->clearContents();
        m_ui->m_searchtableWidget->setRowCount(0);
        for (int maker = 0; maker <= 14; ++maker)
            AppendSearchRows(maker, managed, managedKnown);
    } else if (adapter >= 0 && adapter <= DevicePage::kAllMakers) {
        AppendSearchRows(adapter, managed, managedKnown);
    }
}

void CDeviceAddPage::AppendSearchRows(int adapter)
{
    // For a single adapter the map lives just for this call, so devices added since the last
    // answer are recognised as managed.
    QHash<QString, int> managed;
    bool managedKnown = false;
    AppendSearchRows(adapter, managed, managedKnown);
}

void CDeviceAddPage::AppendSearchRows(int adapter, QHash<QString, int>& managed, bool& managedKnown)
{
    CDataManager* store = CDataManager::Instance();
    SearchResultRecord r;
    // Leaving here, before the map is filled, spares the walk over all managed devices for an
    // adapter that found nothing.
    if (store->FirstSearchResult(r, adapter) != 0)
        return;
    if (!managedKnown) {
        managed = ManagedAddresses();
        managedKnown = true;
    }
    QTableWidget* t = m_ui->m_searchtableWidget;
    const QString selectedName = DevicePage::GroupName(int(m_selectedGroup));
    const Qt::CheckState tick = m_ui->m_ckAll->isChecked() ? Qt::Checked : Qt::Unchecked;
    QHash<int, QString> makerTexts, kindTexts;
    t->setUpdatesEnabled(false);
    // Filling cells and setting ticks would otherwise emit the table's change signals for every
    // cell. The blocker restores the former state when the method ends.
    const QSignalBlocker quiet(t);
    int rc = 0;
    // r already holds the first record, so the body runs before the next one is fetched.
    for (; rc == 0; rc = store->NextSearchResult(r, adapter)) {
        const QString address = FieldText(r.address);
        const QString name = r.name[0] ? FieldText(r.name) : address;
        if (!makerTexts.contains(r.adapterType))
            makerTexts.insert(r.adapterType, DevicePage::MakerText(r.adapterType));
        if (!kindTexts.contains(r.deviceKind))
            kindTexts.insert(r.deviceKind, DevicePage::DeviceTypeText(r.deviceKind));
        // The group column shows the selected group, where an added device would go by default. A
        // managed device shows its own group instead, provided the store still has the device and
        // its group can be named.
        QString group = selectedName;
        const auto hit = managed.constFind(DevicePage::PlainAddress(address) + QLatin1Char(':') + QString::number(r.port));
        const bool isManaged = hit != managed.constEnd();
        if (isManaged) {
            DEVICE_INFO dev;
            bool found = false;
            if (store->CopyDevice(hit.value(), dev) && dev.OrgID != 0) {
                const QString own = DevicePage::GroupName(dev.OrgID, &found);
                if (found)
                    group = own;
            }
        }
        const int row = t->rowCount();
        t->insertRow(row);
        // The column order is relied on by number elsewhere: 0 is the name with the tick and the
        // record, 3 the address, 4 the port.
        const QString texts[7] = {name, makerTexts.value(r.adapterType), kindTexts.value(r.deviceKind),
                                  address, QString::number(r.port), FieldText(r.mac), group};
        for (int c = 0; c < 7; ++c)
            t->setItem(row, c, new QTableWidgetItem(texts[c]));
        // The row's own device: devices that answer at one address are told
        // apart by their port and MAC.
        t->item(row, 0)->setData(kFoundRecordRole,
                                 QByteArray(reinterpret_cast<const char*>(&r), int(sizeof r)));
        // Managed means the same address and port as a stored device; the MAC is not compared.
        // Such a row is greyed and gets no tick, even with the select-all box on.
        if (isManaged)
            MarkManaged(row);
        else
            t->item(row, 0)->setCheckState(tick);
    }
    t->setUpdatesEnabled(true);
}

// Shuts a row out of further choice once its device is managed. Clearing the tick matters as much
// as removing the flags, because slot_OnaddSelected collects rows by their tick and does not ask
// Flagged.
void CDeviceAddPage::MarkManaged(int row)
{
    QTableWidget* t = m_ui->m_searchtableWidget;
    for (int c = 0; c < t->columnCount(); ++c) {
        QTableWidgetItem* item = t->item(row, c);
        if (!item)
            continue;
        item->setForeground(QColor(255, 0, 0, 255));
        if (c == 0)
            item->setCheckState(Qt::Unchecked);
        item->setFlags(Qt::NoItemFlags);
        item->setSelected(false);
    }
}

void CDeviceAddPage::SyncSelectAllBox()
{
    // Ticked when every row that can be ticked is, and there is one.
    QTableWidget* t = m_ui->m_searchtableWidget;
    // Greyed rows count on neither side. Of 5 rows with 2 greyed, 3 ticks give 3 of 3 and set the
    // box; 2 ticks give 2 of 3 and clear it. A table of greyed rows alone gives 0 and clears it
    // too.
    int tickable = 0, ticked = 0;
    for (int row = 0; row < t->rowCount(); ++row) {
        const QTableWidgetItem* item = t->item(row, 0);
        if (!Flagged(item))
            continue;
        ++tickable;
        if (item->checkState() == Qt::Checked)
            ++ticked;
    }
    m_ui->m_ckAll->setChecked(tickable > 0 && ticked == tickable);
}

// Gives the record kept with a row, and true only if the store still knows that device. When the
// store refuses it, found has already been overwritten, so callers must not use it after false.
bool CDeviceAddPage::FoundOfRow(int row, SearchResultRecord& found) const
{
    const QTableWidgetItem* item = row >= 0 ? m_ui->m_searchtableWidget->item(row, 0) : nullptr;
    const QByteArray bytes = item ? item->data(kFoundRecordRole).toByteArray() : QByteArray();
    // The size check comes before the copy: a cell without a record gives an empty array, from
    // which nothing may be copied.
    if (bytes.size() != int(sizeof found))
        return false;
    std::memcpy(&found, bytes.constData(), sizeof found);
    return CDataManager::Instance()->GetFoundDevice(found) == 0;
}

void CDeviceAddPage::slot_OnSearchItemSel(int row, int)
{
    SearchResultRecord found;
    // Network changes are offered for adapter types 0 and 10 only, the same pair that
    // ChangeNetOfRow accepts; the two tests must be changed together. For a row without a known
    // device the button keeps its state.
    if (FoundOfRow(row, found))
        m_ui->m_btnchgDevNet->SetEnabled(found.adapterType == 0 || found.adapterType == 10);
    SyncSelectAllBox();
}

void CDeviceAddPage::slot_SelectAll(bool checked)
{
    // Unticking clears every row that can be ticked, whatever maker is chosen; only ticking
    // follows the maker radios.
    if (!checked) {
        QTableWidget* t = m_ui->m_searchtableWidget;
        for (int row = 0; row < t->rowCount(); ++row)
            if (Flagged(t->item(row, 0)))
                t->item(row, 0)->setCheckState(Qt::Unchecked);
        return;
    }
    const int maker = MakerOfRadio(m_makerGroup->checkedButton());
    if (maker >= 0)
        SelectByMaker(maker);
}

void CDeviceAddPage::slot_tabChange(QAbstractButton* button)
{
    // While the box is clear, a change of radio touches neither the ticks nor m_makerFilter.
    // slot_SelectAll reads the checked radio afresh once the box is ticked.
    if (m_ui->m_ckAll->isChecked())
        SelectByMaker(MakerOfRadio(button));
}

void CDeviceAddPage::SelectByMaker(int maker)
{
    if (maker < 0)
        return;
    // Kept for slot_OnaddSelected, which adds several devices without a dialog only if the last
    // selection was for all makers.
    m_makerFilter = maker;
    QTableWidget* t = m_ui->m_searchtableWidget;
    for (int row = 0; row < t->rowCount(); ++row) {
        QTableWidgetItem* item = t->item(row, 0);
        if (!Flagged(item))
            continue;
        if (maker == DevicePage::kAllMakers) {
            item->setCheckState(Qt::Checked);
            continue;
        }
        // One maker's selection also unticks the others: for maker 3 a row of type 3 is ticked and
        // a row of type 0 cleared. A row whose device the store no longer knows keeps its tick.
        SearchResultRecord found;
        if (FoundOfRow(row, found))
            item->setCheckState(found.adapterType == maker ? Qt::Checked : Qt::Unchecked);
    }
}

// Adds the device of one row to a group and greys the row. user and password may be null only when
// useLogin is false, as they are not read then.
bool CDeviceAddPage::AddFound(int row, int group, const char* user, const char* password, bool useLogin)
{
    SearchResultRecord found;
    if (!FoundOfRow(row, found))
        return false;
    DEVICE_INFO dev;
    CDataManager::FillFromResult(found, dev);
    WritePlainAddress(dev);
    const QString address = FieldText(dev.Adress);
    dev.OrgID = group;
    if (useLogin) {
        // The login from the search result is wiped first, so that no part of it remains behind a
        // shorter new one.
        std::memset(dev.UserName, 0, sizeof dev.UserName);
        std::memset(dev.PassWord, 0, sizeof dev.PassWord);
        DEVICE_INFO::SetText(dev.UserName, user);
        DEVICE_INFO::SetText(dev.PassWord, password);
    } else if (!dev.DevName[0]) {
        DEVICE_INFO::SetText(dev.DevName, dev.Adress);
    }
    // On a refusal the row is neither logged nor greyed. It keeps its tick, so the operator can
    // try it again.
    if (m_ports.addDevice(dev) != 0)
        return false;
    CAppContext::Instance()->PostOperationLog(Tr("Tip.Add device,Ip:") + address);
    MarkManaged(row);
    return true;
}

void CDeviceAddPage::slot_OnaddSelected()
{
    // The number of ticks and the way they were set choose the path: one row opens the full device
    // dialog, several rows ticked through the box for all makers are added unasked, and any other
    // set shares one dialog for group and login.
    QTableWidget* t = m_ui->m_searchtableWidget;
    QList<int> rows;
    for (int row = 0; row < t->rowCount(); ++row) {
        const QTableWidgetItem* tick = t->item(row, 0);
        if (tick && tick->checkState() == Qt::Checked && t->item(row, 3))
            rows << row;
    }
    if (rows.isEmpty())
        return;
    CDataManager* store = CDataManager::Instance();
    int added = 0;
    if (rows.size() == 1) {
        SearchResultRecord found;
        if (!FoundOfRow(rows[0], found))
            return;
        DEVICE_INFO dev;
        CDataManager::FillFromResult(found, dev);
        WritePlainAddress(dev);
        if (!dev.DevName[0])
            DEVICE_INFO::SetText(dev.DevName, dev.Adress);
        dev.OrgID = int(m_selectedGroup);   // the dialog offers the tree's group first
        DeviceInfoPage dialog(nullptr, m_ports);
        dialog.SetupDialog(0, &dev, true);
        // No add is called on this path: a result of 1 is taken to mean that the dialog has added
        // the device, and only the row is brought up to date.
        if (DevicePage::RunDialog(m_ports, &dialog) == 1) {
            MarkManaged(rows[0]);
            added = 1;
        }
    } else if (m_makerFilter == DevicePage::kAllMakers && m_ui->m_ckAll->isChecked()) {
        // No group chosen: the catalogue's top group.
        int group = int(m_selectedGroup);
        ORG_INFO probe;
        // GetGroup is used as a test of existence, its record is not needed. If the store has no
        // top group and gives a negative id, qMax makes it 0.
        if (store->GetGroup(group, probe) != 0)
            group = qMax(0, store->TopGroupId());
        for (int row : rows)
            if (AddFound(row, group, nullptr, nullptr, false))
                ++added;
    } else {
        DEVICE_INFO first;
        bool found = false;
        // The dialog needs one device to start from: the first ticked row that the store still
        // knows. If there is none, nothing could be added and the dialog is not opened.
        for (int row : rows) {
            SearchResultRecord r;
            if (FoundOfRow(row, r)) {
                CDataManager::FillFromResult(r, first);
                found = true;
                break;
            }
        }
        if (!found)
            return;
        CChangeDeviceNetWidget dialog(nullptr, m_ports);
        dialog.SetDeviceInfo(&first);
        dialog.SetAddMode(0);
        if (DevicePage::RunDialog(m_ports, &dialog) != 1)
            return;
        // Group and login from the one dialog go to every ticked row. A row that fails is passed
        // over without stopping the rest.
        for (int row : rows)
            if (AddFound(row, int(dialog.GroupId), dialog.UserName, dialog.PassWord, true))
                ++added;
    }
    // One added device is enough for the refresh and the message; rows that failed are still
    // ticked.
    if (added > 0) {
        RefreshDeviceTable();
        m_ports.toast(Tr("Tip.The selected devices have been added successfully"));
    }
    SyncSelectAllBox();
}

void CDeviceAddPage::slot_ChangeDevNetInfo()
{
    // The button prompts when no usable row is chosen, while a double click on such a row does
    // nothing.
    ChangeNetOfRow(m_ui->m_searchtableWidget->currentRow(), true);
}

void CDeviceAddPage::slot_SearchItemDbClicked(QTableWidgetItem* item)
{
    if (item)
        ChangeNetOfRow(item->row(), false);
}

void CDeviceAddPage::ChangeNetOfRow(int row, bool prompt)
{
    QTableWidget* t = m_ui->m_searchtableWidget;
    if (row < 0 || !t->item(row, 3) || !t->item(row, 0)) {
        if (prompt)
            DevicePage::Ask(m_ports, "Tip.Please select a device!", "System.Prompt", true);
        return;
    }
    // The row's own device, not the first one found at its address.
    SearchResultRecord found;
    if (!FoundOfRow(row, found) || (found.adapterType != 0 && found.adapterType != 10))
        return;
    const QByteArray bytes = FieldBytes(found.address, sizeof found.address);
    CChangeDeviceNetWidget dialog(nullptr, m_ports);
    dialog.SetSearchResult(&found);
    if (DevicePage::RunDialog(m_ports, &dialog) != 1)
        return;
    // Asked only after the dialog, because the second question depends on the address entered
    // there.
    if (!MayChangeNet(found, FieldBytes(dialog.NetConfig.IP, sizeof dialog.NetConfig.IP)))
        return;
    // The row, the old address and the port travel with the request, so that the answer can be
    // matched to the device it was meant for.
    LOGININFO login;
    std::memset(&login, 0, sizeof login);
    login.Row = row;
    login.AdapterType = found.adapterType;
    DEVICE_INFO::SetText(login.Address, sizeof login.Address, bytes.constData());
    login.Port = found.port;
    std::memcpy(login.UserName, dialog.UserName, sizeof login.UserName);
    std::memcpy(login.PassWord, dialog.PassWord, sizeof login.PassWord);
    // Stored before the request goes out, so that even an immediate answer finds it. The key is
    // the row: a second request for the same row replaces the first one's record.
    m_netChanges.insert(row, found);
    CConfigureHandle::Instance()->RequestSetNetConfig(dialog.NetConfig, login);
}

// Puts up to two questions to the operator; only the answer 1 goes on to the next step, anything
// else gives up the change.
bool CDeviceAddPage::MayChangeNet(const SearchResultRecord& found, const QByteArray& newAddress)
{
    CDataManager* store = CDataManager::Instance();
    const QByteArray address = FieldBytes(found.address, sizeof found.address);
    const QString mac = QString::fromUtf8(FieldBytes(found.mac, sizeof found.mac));
    // The change goes to the address (and port): where other devices answer
    // there too, it reaches whichever answers.
    const QList<SearchResultRecord> alike = store->FoundDevicesAt(address, found);
    if (!alike.isEmpty()
        && m_ports.ask(Tr("Tip.Other found devices answer at this address").arg(QString::fromUtf8(address), mac,
                                                                              MacsOf(alike)),
                       Tr("System.Prompt"), false, 0)
               != 1)
        return false;
    // An address another found device has.
    if (newAddress != address) {
        // Reached only when the address really changes. With the old one kept, this would repeat
        // the question about devices sharing it.
        const QList<SearchResultRecord> holders = store->FoundDevicesAt(newAddress, found);
        if (!holders.isEmpty()
            && m_ports.ask(Tr("Tip.Another found device has this address").arg(QString::fromUtf8(newAddress),
                                                                             MacsOf(holders), mac),
                           Tr("System.Prompt"), false, 0)
                   != 1)
            return false;
    }
    return true;
}

void CDeviceAddPage::OnNetConfigResponse(const LogicMsg* kept, const LogicMsg* response)
{
    if (!kept || !response)
        return;
    LOGININFO login;
    VG_NET_CONFIGURE net;
    // The kept request carries the login in area2 and the network settings in area1, the answer
    // only the result. Both are copied out, so the signal does not depend on the messages.
    std::memcpy(&login, kept->area2, sizeof login);
    std::memcpy(&net, kept->area1, sizeof net);
    // The fields come from raw message bytes, so their last byte is set to 0 before they are used
    // as strings.
    login.Address[sizeof login.Address - 1] = 0;
    login.UserName[sizeof login.UserName - 1] = 0;
    login.PassWord[sizeof login.PassWord - 1] = 0;
    net.IP[sizeof net.IP - 1] = 0;
    emit sig_ChangeDevInfoResult(response->result, login, net);
}

void CDeviceAddPage::slot_ChangeDevInfoResult(int result, LOGININFO login, VG_NET_CONFIGURE net)
{
    const QByteArray oldAddress(login.Address, int(strnlen(login.Address, sizeof login.Address)));
    // The device the request was for: the one its row showed (address and
    // port as sent), told apart from others at that address by its MAC.
    SearchResultRecord device;
    bool known = false;
    const auto pending = m_netChanges.find(login.Row);
    if (pending != m_netChanges.end()) {
        device = pending.value();
        // A newer request from the same row may have replaced the record, so it counts only if its
        // address and port are those this answer carries.
        known = FieldBytes(device.address, sizeof device.address) == oldAddress && device.port == login.Port;
        // Removed before the result is looked at, so a failed change leaves no entry behind.
        m_netChanges.erase(pending);
    }
    if (result != 0) {
        DevicePage::Ask(m_ports, "Tip.Change device net info error!", "System.Prompt", true);
        return;
    }
    CDataManager* store = CDataManager::Instance();
    // With the device known, only its own record is moved; without it the old address is all there
    // is to go by.
    if (known)
        store->UpdateFoundDeviceAddress(device, net);
    else
        store->UpdateSearchResultAddress(oldAddress, net);
    // The row of that device that still shows the old address (a new search
    // may have moved it, or dropped it); the row the request came from first.
    QTableWidget* t = m_ui->m_searchtableWidget;
    const QString old = QString::fromUtf8(oldAddress);
    auto isRow = [&](int r) {
        if (TextOf(t, r, 3) != old)
            return false;
        if (!known)
            return true;
        const QTableWidgetItem* item = t->item(r, 0);
        const QByteArray bytes = item ? item->data(kFoundRecordRole).toByteArray() : QByteArray();
        SearchResultRecord shown;
        if (bytes.size() != int(sizeof shown))
            return false;
        std::memcpy(&shown, bytes.constData(), sizeof shown);
        return CDataManager::SameFoundDevice(shown, device);
    };
    int row = -1;
    // The row number is only a hint, as a new search may have refilled the table meanwhile. It
    // must pass the same test as any other row before the scan below is skipped.
    if (login.Row >= 0 && login.Row < t->rowCount() && isRow(login.Row))
        row = login.Row;
    for (int r = 0; row < 0 && r < t->rowCount(); ++r)
        if (isRow(r))
            row = r;
    if (row >= 0) {
        if (known) {
            // The row's record follows its device to the new address.
            SearchResultRecord moved = device;
            std::memset(moved.address, 0, sizeof moved.address);
            std::memcpy(moved.address, net.IP, strnlen(net.IP, sizeof net.IP));
            moved.port = net.TCPPort;
            // The new record is stored only once the store knows the device at its new address;
            // FoundOfRow would refuse the row otherwise.
            if (store->GetFoundDevice(moved) == 0)
                t->item(row, 0)->setData(kFoundRecordRole,
                                         QByteArray(reinterpret_cast<const char*>(&moved), int(sizeof moved)));
        }
        const QString ip = QString::fromUtf8(net.IP, int(strnlen(net.IP, sizeof net.IP)));
        // A first cell that shows the old address stands for a device without a name, as
        // AppendSearchRows fills it. It follows the change, while a real name stays.
        if (QTableWidgetItem* name = t->item(row, 0))
            if (name->text() == old)
                name->setText(ip);
        t->item(row, 3)->setText(ip);
        if (QTableWidgetItem* port = t->item(row, 4))
            port->setText(QString::number(net.TCPPort));
    }
    m_ports.toast(Tr("Tip.The Net information of selected device has been changed successfully"));
}
