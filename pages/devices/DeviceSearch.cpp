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

// The makers that have a radio of their own.
bool HasRadio(int maker) { return (maker >= 0 && maker <= 7) || (maker >= 9 && maker <= 14); }

bool Flagged(const QTableWidgetItem* item) { return item && item->flags() != Qt::NoItemFlags; }

QString TextOf(const QTableWidget* t, int row, int column)
{
    const QTableWidgetItem* item = t->item(row, column);
    return item ? item->text() : QString();
}

// The managed devices by "address:port", each with the lowest id that has it.
QHash<QString, int> ManagedAddresses()
{
    QHash<QString, int> out;
    CDataManager* store = CDataManager::Instance();
    for (DEVICE_INFO* dev = store->FirstDevice(); dev; dev = store->NextDevice()) {
        const QString key = FieldText(dev->Adress) + QLatin1Char(':') + QString::number(dev->Port);
        if (!out.contains(key))
            out.insert(key, dev->ID);
        dev->Release();
    }
    return out;
}

} // namespace

QRadioButton* CDeviceAddPage::MakerRadio(int maker) const
{
    if (maker == DevicePage::kAllMakers)
        return m_ui->radio_All;
    if (!HasRadio(maker))
        return nullptr;
    return findChild<QRadioButton*>(QStringLiteral("radio_%1").arg(maker));
}

int CDeviceAddPage::MakerOfRadio(const QAbstractButton* button) const
{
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
    for (int maker = 0; maker <= 14; ++maker)
        if (QRadioButton* r = MakerRadio(maker))
            r->hide();
    m_makerGroup = new QButtonGroup(this);
    m_makerGroup->setExclusive(true);
    CDataManager* store = CDataManager::Instance();
    DeviceFactoryInfo info;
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
    m_expected = m_received = 0;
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
    m_ui->m_ckAll->setChecked(false);
}

void CDeviceAddPage::slot_searchResult(int result, int total, int adapter)
{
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
    if (result >= 0)
        AppendSearchRows(adapter);
    ++m_received;
    if (m_received == m_expected)
        SetSearchControlsEnabled(true);
}

void CDeviceAddPage::RefreshSearchTable(int adapter)
{
    QHash<QString, int> managed;
    bool managedKnown = false;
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
    QHash<QString, int> managed;
    bool managedKnown = false;
    AppendSearchRows(adapter, managed, managedKnown);
}

void CDeviceAddPage::AppendSearchRows(int adapter, QHash<QString, int>& managed, bool& managedKnown)
{
    CDataManager* store = CDataManager::Instance();
    SearchResultRecord r;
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
    const QSignalBlocker quiet(t);
    int rc = 0;
    for (; rc == 0; rc = store->NextSearchResult(r, adapter)) {
        const QString address = FieldText(r.address);
        const QString name = r.name[0] ? FieldText(r.name) : address;
        if (!makerTexts.contains(r.adapterType))
            makerTexts.insert(r.adapterType, DevicePage::MakerText(r.adapterType));
        if (!kindTexts.contains(r.deviceKind))
            kindTexts.insert(r.deviceKind, DevicePage::DeviceTypeText(r.deviceKind));
        QString group = selectedName;
        const auto hit = managed.constFind(address + QLatin1Char(':') + QString::number(r.port));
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
        const QString texts[7] = {name, makerTexts.value(r.adapterType), kindTexts.value(r.deviceKind),
                                  address, QString::number(r.port), FieldText(r.mac), group};
        for (int c = 0; c < 7; ++c)
            t->setItem(row, c, new QTableWidgetItem(texts[c]));
        if (isManaged)
            MarkManaged(row);
        else
            t->item(row, 0)->setCheckState(tick);
    }
    t->setUpdatesEnabled(true);
}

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

void CDeviceAddPage::slot_OnSearchItemSel(int row, int)
{
    DEVICE_INFO dev;
    DEVICE_INFO::SetText(dev.Adress, TextOf(m_ui->m_searchtableWidget, row, 3).toUtf8().constData());
    if (CDataManager::Instance()->FillFromSearchResult(dev) == 0)
        m_ui->m_btnchgDevNet->SetEnabled(dev.DevFac == 0 || dev.DevFac == 10);
    SyncSelectAllBox();
}

void CDeviceAddPage::slot_SelectAll(bool checked)
{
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
    if (m_ui->m_ckAll->isChecked())
        SelectByMaker(MakerOfRadio(button));
}

void CDeviceAddPage::SelectByMaker(int maker)
{
    if (maker < 0)
        return;
    m_makerFilter = maker;
    QTableWidget* t = m_ui->m_searchtableWidget;
    CDataManager* store = CDataManager::Instance();
    for (int row = 0; row < t->rowCount(); ++row) {
        QTableWidgetItem* item = t->item(row, 0);
        if (!Flagged(item))
            continue;
        if (maker == DevicePage::kAllMakers) {
            item->setCheckState(Qt::Checked);
            continue;
        }
        DEVICE_INFO dev;
        DEVICE_INFO::SetText(dev.Adress, TextOf(t, row, 3).toUtf8().constData());
        if (store->FillFromSearchResult(dev) == 0)
            item->setCheckState(dev.DevFac == maker ? Qt::Checked : Qt::Unchecked);
    }
}

bool CDeviceAddPage::AddFound(const QString& address, int row, int group, const char* user, const char* password,
                              bool useLogin)
{
    DEVICE_INFO dev;
    DEVICE_INFO::SetText(dev.Adress, address.toUtf8().constData());
    if (CDataManager::Instance()->FillFromSearchResult(dev) != 0)
        return false;
    dev.OrgID = group;
    if (useLogin) {
        std::memset(dev.UserName, 0, sizeof dev.UserName);
        std::memset(dev.PassWord, 0, sizeof dev.PassWord);
        DEVICE_INFO::SetText(dev.UserName, user);
        DEVICE_INFO::SetText(dev.PassWord, password);
    } else if (!dev.DevName[0]) {
        DEVICE_INFO::SetText(dev.DevName, dev.Adress);
    }
    if (m_ports.addDevice(dev) != 0)
        return false;
    CAppContext::Instance()->PostOperationLog(Tr("Tip.Add device,Ip:") + address);
    MarkManaged(row);
    return true;
}

void CDeviceAddPage::slot_OnaddSelected()
{
    QTableWidget* t = m_ui->m_searchtableWidget;
    QStringList addresses;
    QList<int> rows;
    for (int row = 0; row < t->rowCount(); ++row) {
        const QTableWidgetItem* tick = t->item(row, 0);
        if (tick && tick->checkState() == Qt::Checked && t->item(row, 3)) {
            addresses << t->item(row, 3)->text();
            rows << row;
        }
    }
    if (addresses.isEmpty())
        return;
    CDataManager* store = CDataManager::Instance();
    int added = 0;
    if (addresses.size() == 1) {
        DEVICE_INFO dev;
        DEVICE_INFO::SetText(dev.Adress, addresses[0].toUtf8().constData());
        if (store->FillFromSearchResult(dev) != 0)
            return;
        if (!dev.DevName[0])
            DEVICE_INFO::SetText(dev.DevName, dev.Adress);
        dev.OrgID = int(m_selectedGroup);   // the dialog offers the tree's group first
        DeviceInfoPage dialog(nullptr, m_ports);
        dialog.SetupDialog(0, &dev, true);
        if (DevicePage::RunDialog(m_ports, &dialog) == 1) {
            MarkManaged(rows[0]);
            added = 1;
        }
    } else if (m_makerFilter == DevicePage::kAllMakers && m_ui->m_ckAll->isChecked()) {
        // No group chosen: the catalogue's top group.
        int group = int(m_selectedGroup);
        ORG_INFO probe;
        if (store->GetGroup(group, probe) != 0)
            group = qMax(0, store->TopGroupId());
        for (int i = 0; i < addresses.size(); ++i)
            if (AddFound(addresses[i], rows[i], group, nullptr, nullptr, false))
                ++added;
    } else {
        DEVICE_INFO first;
        bool found = false;
        for (const QString& address : addresses) {
            first.Clear();
            DEVICE_INFO::SetText(first.Adress, address.toUtf8().constData());
            if (store->FillFromSearchResult(first) == 0) {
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
        for (int i = 0; i < addresses.size(); ++i)
            if (AddFound(addresses[i], rows[i], int(dialog.GroupId), dialog.UserName, dialog.PassWord, true))
                ++added;
    }
    if (added > 0) {
        RefreshDeviceTable();
        m_ports.toast(Tr("Tip.The selected devices have been added successfully"));
    }
    SyncSelectAllBox();
}

void CDeviceAddPage::slot_ChangeDevNetInfo()
{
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
    const QString address = t->item(row, 3)->text();
    SearchResultRecord found;
    std::memset(&found, 0, sizeof found);
    const QByteArray bytes = address.toUtf8();
    std::strncpy(found.address, bytes.constData(), sizeof found.address - 1);
    if (CDataManager::Instance()->GetSearchResultByIp(found) != 0
        || (found.adapterType != 0 && found.adapterType != 10))
        return;
    CChangeDeviceNetWidget dialog(nullptr, m_ports);
    dialog.SetSearchResult(&found);
    if (DevicePage::RunDialog(m_ports, &dialog) != 1)
        return;
    LOGININFO login;
    std::memset(&login, 0, sizeof login);
    login.Row = row;
    login.AdapterType = found.adapterType;
    DEVICE_INFO::SetText(login.Address, sizeof login.Address, bytes.constData());
    login.Port = found.port;
    std::memcpy(login.UserName, dialog.UserName, sizeof login.UserName);
    std::memcpy(login.PassWord, dialog.PassWord, sizeof login.PassWord);
    CConfigureHandle::Instance()->RequestSetNetConfig(dialog.NetConfig, login);
}

void CDeviceAddPage::OnNetConfigResponse(const LogicMsg* kept, const LogicMsg* response)
{
    if (!kept || !response)
        return;
    LOGININFO login;
    VG_NET_CONFIGURE net;
    std::memcpy(&login, kept->area2, sizeof login);
    std::memcpy(&net, kept->area1, sizeof net);
    login.Address[sizeof login.Address - 1] = 0;
    login.UserName[sizeof login.UserName - 1] = 0;
    login.PassWord[sizeof login.PassWord - 1] = 0;
    net.IP[sizeof net.IP - 1] = 0;
    emit sig_ChangeDevInfoResult(response->result, login, net);
}

void CDeviceAddPage::slot_ChangeDevInfoResult(int result, LOGININFO login, VG_NET_CONFIGURE net)
{
    if (result != 0) {
        DevicePage::Ask(m_ports, "Tip.Change device net info error!", "System.Prompt", true);
        return;
    }
    const QByteArray oldAddress(login.Address, int(strnlen(login.Address, sizeof login.Address)));
    CDataManager::Instance()->UpdateSearchResultAddress(oldAddress, net);
    // The row that still shows the old address (a new search may have moved
    // it, or dropped it); the row the request came from first.
    QTableWidget* t = m_ui->m_searchtableWidget;
    const QString old = QString::fromUtf8(oldAddress);
    int row = -1;
    if (login.Row >= 0 && login.Row < t->rowCount() && TextOf(t, login.Row, 3) == old)
        row = login.Row;
    for (int r = 0; row < 0 && r < t->rowCount(); ++r)
        if (TextOf(t, r, 3) == old)
            row = r;
    if (row >= 0) {
        const QString ip = QString::fromUtf8(net.IP, int(strnlen(net.IP, sizeof net.IP)));
        if (QTableWidgetItem* name = t->item(row, 0))
            if (name->text() == old)
                name->setText(ip);
        t->item(row, 3)->setText(ip);
        if (QTableWidgetItem* port = t->item(row, 4))
            port->setText(QString::number(net.TCPPort));
    }
    m_ports.toast(Tr("Tip.The Net information of selected device has been changed successfully"));
}
