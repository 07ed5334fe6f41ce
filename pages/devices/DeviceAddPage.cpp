// CDeviceAddPage: construction, the managed-device table and its add, edit
// and delete operations. The LAN search half is in DeviceSearch.cpp.
#include "pages/devices/DeviceAddPage.h"

#include "ui_DeviceAddPage.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "pages/devices/DeviceInfoPage.h"
#include "pages/devices/DevicePageCommon.h"

#include <QButtonGroup>
#include <QHash>
#include <QHeaderView>
#include <QTableWidget>

#include <vector>

using DevicePage::FieldText;

namespace {

// Bounds the recursion of AddGroupRows: depths 0 to 64 are visited, so child lists that lead back
// to an earlier group still come to an end.
constexpr int kGroupDepth = 64;

} // namespace

// setupUi has to come first, as every later step works on the widgets it creates. The tables,
// maker buttons and default filter are ready before the clicks are connected.
CDeviceAddPage::CDeviceAddPage(QWidget* parent, const DevicePagePorts& ports)
    : QWidget(parent)
    , m_ui(new Ui::CDeviceAddPage)
    , m_ports(DevicePage::WithDefaults(ports))
{
    m_ui->setupUi(this);
    SetupTables();
    InitMakerButtons();
    // Equal counters mean that no search is under way; SearchIdle and ShowPage compare them.
    m_expected = m_received = 0;
    m_selectedGroup = 0;
    ApplyStyles();
    // The checked radio and m_makerFilter below state the same choice, all makers, and have to
    // agree from the start.
    m_ui->radio_All->setChecked(true);
    // The maker radios stay hidden until m_senior reports itself checked, through the connection
    // to setVisible below.
    m_ui->widget_radio->hide();
    m_makerFilter = DevicePage::kAllMakers;
    connect(m_ui->m_btnAdd, &QToolButton::clicked, this, &CDeviceAddPage::slot_Onaddnew);
    connect(m_ui->m_btnEdit, &QToolButton::clicked, this, &CDeviceAddPage::slot_Onedit);
    connect(m_ui->m_btnDel, &QToolButton::clicked, this, &CDeviceAddPage::slot_Ondel);
    connect(m_ui->m_btnsearch, &QToolButton::clicked, this, &CDeviceAddPage::slot_Onsearch);
    connect(m_ui->m_btnadd_all, &QToolButton::clicked, this, &CDeviceAddPage::slot_OnaddSelected);
    connect(m_ui->m_btnchgDevNet, &QToolButton::clicked, this, &CDeviceAddPage::slot_ChangeDevNetInfo);
    connect(m_ui->m_senior, &CEladticTitle::checked, m_ui->widget_radio, &QWidget::setVisible);
    connect(m_ui->m_tableWidget, &QTableWidget::cellClicked, this, &CDeviceAddPage::slot_OnListSelected);
    connect(m_ui->m_tableWidget, &QTableWidget::itemDoubleClicked, this, &CDeviceAddPage::slot_ItemDbClicked);
    connect(m_ui->m_searchtableWidget, &QTableWidget::cellClicked, this, &CDeviceAddPage::slot_OnSearchItemSel);
    connect(m_ui->m_searchtableWidget, &QTableWidget::itemDoubleClicked, this,
            &CDeviceAddPage::slot_SearchItemDbClicked);
    connect(m_ui->m_ckAll, &QCheckBox::clicked, this, &CDeviceAddPage::slot_SelectAll);
    // A queued connection copies the signal's arguments into an event, so Qt has to know both
    // types by name before the connection below is made.
    qRegisterMetaType<VG_NET_CONFIGURE>("VG_NET_CONFIGURE");
    qRegisterMetaType<LOGININFO>("LOGININFO");
    // OnNetConfigResponse may emit this from the message thread. Queued, the slot runs later in
    // the GUI thread's event loop, where touching widgets is allowed.
    connect(this, &CDeviceAddPage::sig_ChangeDevInfoResult, this, &CDeviceAddPage::slot_ChangeDevInfoResult,
            Qt::QueuedConnection);
}

// Defined here because the unique_ptr needs the complete Ui::CDeviceAddPage to delete it, and the
// header only forward declares that class.
CDeviceAddPage::~CDeviceAddPage() = default;

QTableWidget* CDeviceAddPage::DeviceTable() const
{
    return m_ui->m_tableWidget;
}

QTableWidget* CDeviceAddPage::SearchTable() const
{
    return m_ui->m_searchtableWidget;
}

// Gives both tables the same seven columns. Their order is the one in which ManagedRows::Add
// appends its texts, so a column added or moved here has to change there, and in every count of 7,
// as well.
void CDeviceAddPage::SetupTables()
{
    static const char* const headers[] = {"Dev.Device Name",     "Dev.Device Model",     "Dev.Device Type",
                                          "Dev.Device Domain/IP/CloudID", "Dev.Device Port", "Dev.Device MACSerial",
                                          "Dev.Group Name"};
    static const int widths[] = {120, 100, 100, 160, 75, 150, 115};
    QStringList labels;
    for (const char* h : headers)
        labels << Tr(h);
    for (QTableWidget* t : {m_ui->m_tableWidget, m_ui->m_searchtableWidget}) {
        t->setColumnCount(7);
        t->setHorizontalHeaderLabels(labels);
        for (int c = 0; c < 7; ++c)
            t->setColumnWidth(c, widths[c]);
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        // One selected row at most: edit and delete act on the table's current row alone.
        t->setSelectionMode(QAbstractItemView::SingleSelection);
        // Without this a double click could open an editor in the cell; here it is meant to open
        // the edit dialog.
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        t->setFocusPolicy(Qt::NoFocus);
        t->setAlternatingRowColors(true);
        t->horizontalHeader()->setHighlightSections(false);
        t->horizontalHeader()->setMinimumSectionSize(27);
        // The last column takes whatever width is left, so its 115 above is only a starting value.
        t->horizontalHeader()->setStretchLastSection(true);
        t->verticalHeader()->setDefaultSectionSize(25);
        t->verticalHeader()->hide();
    }
    m_ui->labelup->setText(Tr("Dev.Managed devices"));
    m_ui->labdown->setText(Tr("Dev.Devices in the net"));
    m_ui->m_ckAll->setText(Tr("Dev.SelAll"));
    m_ui->m_senior->SetText(Tr("Dev.sort select"));
}

void CDeviceAddPage::ApplyStyles()
{
    CAppContext* hub = CAppContext::Instance();
    const QString border = hub->Style().m_borderColor.name();
    const QString sub = hub->StyleValue(QStringLiteral("/MultiView/SUB_BKGround"));
    // The id selector keeps the border on this one widget; a bare rule would be inherited by the
    // children inside it. The second argument is inserted as ready style declarations.
    m_ui->m_btnWidget->setStyleSheet(
        QStringLiteral("QWidget#m_btnWidget{border:1px solid %1;border-radius:3px;%2}").arg(border, sub));
    m_ui->widget_2->setStyleSheet(
        QStringLiteral("QWidget#widget_2{border:1px solid %1;border-radius:3px;%2}").arg(border, sub));
    const QString title = hub->StyleValue(QStringLiteral("/MultiView/TITLE_POPBKGround"));
    m_ui->labelup->setStyleSheet(title);
    m_ui->labdown->setStyleSheet(title);
    DevicePage::StyleOperateButton(m_ui->m_btnAdd, Tr("Dev.Add"), false);
    DevicePage::StyleOperateButton(m_ui->m_btnEdit, Tr("Dev.Modify"), false);
    DevicePage::StyleOperateButton(m_ui->m_btnDel, Tr("Dev.Delete"), false);
    DevicePage::StyleOperateButton(m_ui->m_btnsearch, Tr("Dev.AutoSearch"), false);
    DevicePage::StyleOperateButton(m_ui->m_btnadd_all, Tr("Dev.Add"), false);
    DevicePage::StyleOperateButton(m_ui->m_btnchgDevNet, Tr("Dev.Modify"), false);
}

// ---- the managed-device table ----

void CDeviceAddPage::slot_selOrg(ulong groupId)
{
    // Group 0 stands for no choice: RefreshDeviceTable then lists the devices of all known groups.
    m_selectedGroup = uint32_t(groupId);
    RefreshDeviceTable();
}

void CDeviceAddPage::ShowPage(int index)
{
    if (index != 0)
        return;
    RefreshDeviceTable();
    RefreshSearchTable(-1);
    // The page can be shown again in the middle of a search; the controls stay disabled until
    // every expected answer has arrived.
    SetSearchControlsEnabled(m_received == m_expected);
}

// The rows are gathered first and the table filled in one pass: one row
// count change, texts of makers and kinds looked up once each.
struct CDeviceAddPage::ManagedRows {
    // Runs parallel to texts: row r has its id at ids[r] and its texts at r * 7 to r * 7 + 6.
    std::vector<qint64> ids;
    QStringList texts;   // seven a row
    QHash<int, QString> makers;
    QHash<int, QString> kinds;

    void Add(const DEVICE_INFO& dev, const QString& groupName)
    {
        auto maker = makers.find(dev.DevFac);
        if (maker == makers.end())
            maker = makers.insert(dev.DevFac, DevicePage::MakerText(dev.DevFac));
        auto kind = kinds.find(dev.DevType);
        if (kind == kinds.end())
            kind = kinds.insert(dev.DevType, DevicePage::DeviceTypeText(dev.DevType));
        ids.push_back(dev.ID);
        // Exactly seven texts have to be appended, or every later row shifts. A device without a
        // name shows its address instead, and one without an address gets an empty port rather
        // than a number.
        texts << (dev.DevName[0] ? FieldText(dev.DevName) : FieldText(dev.Adress)) << *maker << *kind
              << FieldText(dev.Adress) << (dev.HasAddress() ? QString::number(dev.Port) : QString())
              << FieldText(dev.MAC) << groupName;
    }
};

void CDeviceAddPage::RefreshDeviceTable()
{
    QTableWidget* t = m_ui->m_tableWidget;
    if (t->rowCount() > 0) {
        t->clearContents();
        t->setRowCount(0);
    }
    ManagedRows rows;
    CDataManager* store = CDataManager::Instance();
    if (m_selectedGroup != 0) {
        // A chosen group brings its subgroups' devices too, gathered depth first with a group's
        // own devices ahead of its children's.
        AddGroupRows(int(m_selectedGroup), rows, 0);
    } else {
        QHash<int, QString> groupNames;
        QHash<int, bool> groupKnown;
        for (DEVICE_INFO* dev = store->FirstDevice(); dev; dev = store->NextDevice()) {
            // The store hands out each device with a reference to give back. The copy lets it be
            // released at once, before the lookups below.
            const DEVICE_INFO copy(*dev);
            dev->Release();
            // Each group is looked up once, and a failed lookup is remembered too. Devices whose
            // group is unknown are left out of the table.
            if (!groupKnown.contains(copy.OrgID)) {
                bool found = false;
                groupNames.insert(copy.OrgID, DevicePage::GroupName(copy.OrgID, &found));
                groupKnown.insert(copy.OrgID, found);
            }
            if (groupKnown.value(copy.OrgID))
                rows.Add(copy, groupNames.value(copy.OrgID));
        }
    }
    t->setUpdatesEnabled(false);
    t->setRowCount(int(rows.ids.size()));
    // Row 2, for example, takes texts 14 to 20.
    for (int row = 0; row < int(rows.ids.size()); ++row)
        AddDeviceRow(row, rows.ids[size_t(row)], rows.texts.mid(row * 7, 7));
    t->setUpdatesEnabled(true);
}

void CDeviceAddPage::AddGroupRows(int groupId, ManagedRows& rows, int depth)
{
    ORG_INFO org;
    CDataManager* store = CDataManager::Instance();
    if (depth > kGroupDepth || store->GetGroup(groupId, org) != 0)
        return;
    const QString name = FieldText(org.OrgName);
    QList<int> ids;
    store->DeviceIdsOfGroup(groupId, ids);
    for (int id : ids) {
        DEVICE_INFO copy;
        // An id whose device can no longer be copied is skipped, and the rest of the group is
        // still listed.
        if (store->CopyDevice(id, copy))
            rows.Add(copy, name);
    }
    // A group listed as its own child is passed over here; longer loops are stopped by the depth
    // limit.
    for (int32_t child : org.ChildList)
        if (child != groupId)
            AddGroupRows(child, rows, depth + 1);
}

void CDeviceAddPage::AddDeviceRow(int row, qint64 id, const QStringList& texts)
{
    QTableWidget* t = m_ui->m_tableWidget;
    for (int c = 0; c < 7; ++c) {
        auto* item = new QTableWidgetItem(texts.value(c));
        // Only column 0 carries the id, so edit and delete read that cell whichever column was
        // clicked.
        if (c == 0)
            item->setData(kDeviceIdRole, QVariant(id));
        t->setItem(row, c, item);
    }
}

void CDeviceAddPage::slot_Onaddnew()
{
    DeviceInfoPage dialog(nullptr, m_ports);
    // A null device puts the dialog in add mode. It accepts, giving 1, only after addDevice
    // returned 0.
    dialog.SetupDialog(0, nullptr, false);
    if (DevicePage::RunDialog(m_ports, &dialog) != 1)
        return;
    RefreshDeviceTable();
    m_ports.toast(Tr("Tip.The selected devices have been added successfully"));
}

void CDeviceAddPage::slot_Onedit()
{
    QTableWidget* t = m_ui->m_tableWidget;
    QTableWidgetItem* cell = t->currentRow() >= 0 ? t->item(t->currentRow(), 0) : nullptr;
    if (!cell) {
        DevicePage::Ask(m_ports, "Tip.Please select a device!", "System.Prompt", true);
        return;
    }
    // The device may have left the store since the table was filled; then nothing opens. Otherwise
    // the reference is held while the dialog runs and released whatever its result.
    DEVICE_INFO* dev = CDataManager::Instance()->GetDevice(int(cell->data(kDeviceIdRole).toLongLong()));
    if (!dev)
        return;
    DeviceInfoPage dialog(nullptr, m_ports);
    dialog.SetupDialog(0, dev, false);
    const int result = DevicePage::RunDialog(m_ports, &dialog);
    dev->Release();
    if (result == 1)
        RefreshDeviceTable();
}

void CDeviceAddPage::slot_ItemDbClicked(QTableWidgetItem*)
{
    slot_Onedit();
}

void CDeviceAddPage::slot_Ondel()
{
    QTableWidget* t = m_ui->m_tableWidget;
    const int row = t->currentRow();
    QTableWidgetItem* cell = row >= 0 ? t->item(row, 0) : nullptr;
    if (!cell)
        return;
    if (DevicePage::Ask(m_ports, "Tip.Are you sure to delete the device?", "System.Prompt", false) == 1) {
        DEVICE_INFO* dev = CDataManager::Instance()->GetDevice(int(cell->data(kDeviceIdRole).toLongLong()));
        if (dev) {
            const DEVICE_INFO copy(*dev);
            // The identifying field depends on the address mode: modes 0 and 1 log the address, 2
            // the serial kept in MAC, and 3 to 5 the cloud ID, read from Adress.
            QString text;
            if (copy.bIp <= 1)
                text = Tr("Tip.Del device,Ip:") + FieldText(copy.Adress);
            else if (copy.bIp == 2)
                text = Tr("Tip.Del device,Serial:") + FieldText(copy.MAC);
            else if (copy.bIp <= 5)
                text = Tr("Tip.Del device,CloudID:") + FieldText(copy.Adress);
            CAppContext::Instance()->PostOperationLog(text);
            m_ports.deleteDevice(copy);
            dev->Release();
        }
    }
    // Done even when the operator declined. The rebuild drops the selection, so the same index is
    // selected again: after a deletion that is the following device. If the last of five rows
    // went, index 4 no longer exists and Qt selects nothing.
    RefreshDeviceTable();
    t->selectRow(row);
    slot_OnListSelected(row, 0);
}

void CDeviceAddPage::slot_OnListSelected(int, int)
{
    // Managed rows carry no tick box: the select-all box follows the search
    // rows whatever was clicked here.
    SyncSelectAllBox();
}
