/*
 * Edits what an alarm source sets off: for each alarm type a link item with its switches,
 * recording time and a table of camera policies. slot_ShowCurrentAlarmLinkInfo binds a source and
 * clones it; m_pCurLinkItem points into that clone, and table rows and form fields change only the
 * clone. slot_btnSave copies the clone back into the bound source and emits the signal to store
 * it, while slot_btnCancel refreshes the clone from the source. A row finds its policy through the
 * camera ID and channel kept in its cells, so the table holds no pointers into the link item.
 */
#include "pages/alarms/AlarmLinkagePage.h"

#include "ui_AlarmLinkagePage.h"

#include "core/AlarmLinkConfig.h"
#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/Tr.h"
#include "pages/alarms/AlarmSourceList.h"
#include "pages/live/DeviceTreeData.h"
#include "pages/live/MyDeviceListModel.h"
#include "widgets/ComboWidth.h"
#include "widgets/PlainText.h"

#include <QHeaderView>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidgetItem>

namespace {

// Fills dev with the store's entry for the ID. Callers take false as a device that is gone, and
// then leave out its row, its wall link or its combo entry.
bool DeviceCopy(uint32_t id, DEVICE_INFO& dev)
{
    return CDataManager::Instance()->CopyDevice(int(id), dev);
}

// The alarm types a source offers, by its channel type.
struct TypeEntry {
    const char* key;
    int type;
};
// The numbers are the link item types handed to FindLinkItem and AddLinkItem, carried as item data
// in the type combo. They differ from the combo positions: position 0 is type 1 for a video source
// and type 0 for an input source.
const TypeEntry kVideoTypes[] = {{"Alarm.Motion", 1}, {"Alarm.Shelter", 2}, {"Alarm.Lost", 3}};
const TypeEntry kInputTypes[] = {{"Alarm.AlarmSensor", 0}};

// "Alarm type" shows its longest entry whole, of either kind of source.
void FitAlarmTypes(QComboBox* types)
{
    QStringList texts;
    for (const TypeEntry& t : kVideoTypes)
        texts << Tr(t.key);
    for (const TypeEntry& t : kInputTypes)
        texts << Tr(t.key);
    ComboWidth::FitTexts(types, texts);
}

} // namespace

CAlarmLinkagePage::CAlarmLinkagePage(QWidget* parent)
    : QWidget(parent)
    , m_ui(new Ui::CAlarmLinkagePage)
    , m_ports(AlarmPages::Ports())
{
    m_ui->setupUi(this);
    SetupForm();
    FitAlarmTypes(m_ui->m_cmbAlarmType);
    // The connections must stand before slot_updateDecoder fills the decoder combo: its first
    // entry becomes current, and that signal makes slot_decoderChanged put the "no link" entry
    // into the output combo.
    SetupConnections();
    slot_updateDecoder();
}

CAlarmLinkagePage::~CAlarmLinkagePage() = default;

void CAlarmLinkagePage::SetupForm()
{
    Ui::CAlarmLinkagePage* ui = m_ui.get();
    const struct { QWidget* w; const char* key; } texts[] = {
        {ui->m_lbAlarmType, "Alarm.Alarm type"},
        {ui->m_lbLinkChannle, "Alarm.Link channel cfg"},
        {ui->m_lbLinkParam, "Alarm.Link Param"},
        {ui->m_lbWndNo, "Alarm.Wnd"},
        {ui->m_lbStayTime, "Alarm.Stay time"},
        {ui->m_lbPreset, "Alarm.Preset point"},
        {ui->m_lbLinkWall, "Alarm.Link TVWall"},
        {ui->m_lbDecorde, "Alarm.Decoder"},
        {ui->m_lbDecChannel, "Alarm.Dec Channel"},
        {ui->m_lbLinkStore, "Alarm.Link Storyage"},
        {ui->m_ckLinkSave, "Alarm.LinkEnable"},
        {ui->m_lbtimeBeforeAlarm, "Alarm.Record Time before Alarm"},
        {ui->m_lbTimeAfterAlarm, "Alarm.Record Time after Alarm"},
        {ui->m_lbAlarmReport, "Alarm.Alarm prompt"},
        {ui->m_btnEmap, "Alarm.Location Emap"},
        {ui->m_btnAlarmCap, "Alarm.Capture picture"},
        {ui->m_btnSound, "Alarm.Sound"},
        {ui->m_btnSave, "Alarm.Save"},
        {ui->m_btnCancel, "Alarm.Cancel"}};
    // Labels, the check box and the buttons share no setText in a common base class, but each has
    // a "text" property, so one loop over QWidget pointers serves them all.
    for (const auto& t : texts)
        t.w->setProperty("text", Tr(t.key));

    // Looks and the side of the device tree.
    CAppContext* hub = CAppContext::Instance();
    ui->m_widgetRight->setStyleSheet(QStringLiteral("QWidget#m_widgetRight{border-left:1px solid gray;%1}")
                                         .arg(hub->StyleValue(QStringLiteral("/MultiView/MAIN_BKGround"))));
    if (hub->OemType() == 0)
        ui->frame->setStyleSheet(QStringLiteral("#frame{background:rgb(241,242,243);border-top:1px solid rgb(210,210,210);"
                                                "border-bottom:1px solid rgb(210,210,210);} QWidget{color:#666666;}"
                                                // The captions and fields lie on the program's dark faces:
                                                // the grey above could not be read on them.
                                                "QLabel, QCheckBox, QComboBox, QLineEdit, QAbstractSpinBox"
                                                "{color:rgb(200,204,210);}"));
    else
        ui->frame->setStyleSheet(
            QStringLiteral("#frame{%1}").arg(hub->StyleValue(QStringLiteral("/MultiView/SUB_BKGround"))));
    ui->m_widgetAlarmType->setStyleSheet(QStringLiteral("QWidget#m_widgetAlarmType{%1}")
                                             .arg(hub->StyleValue(QStringLiteral("/MultiView/TITLE_BKGround"))));
    ui->m_widgetLink->setStyleSheet(QStringLiteral("QWidget#m_widgetLink{%1} QToolButton{border:0px; color:white}")
                                        .arg(hub->StyleValue(QStringLiteral("/MultiView/TAIL_BKGround"))));
    // A nonzero spacing in the style puts the device tree's panel first in the layout. TreeOnLeft
    // reads the result back from the layout, so there is no separate flag to keep in step.
    if (hub->Style().m_leftRightSpacing != 0) {
        ui->m_sideLayout->removeWidget(ui->m_widgetRight);
        ui->m_sideLayout->insertWidget(0, ui->m_widgetRight);
    }

    // The policy table.
    QTableWidget* table = ui->m_tableAlarm;
    table->setColumnCount(COLUMNS);
    table->setRowCount(0);
    const char* headers[COLUMNS] = {"Alarm.Device name", "Alarm.ChannelNo",    "Alarm.Wnd",   "Alarm.Stay time",
                                    "Alarm.Preset point", "Alarm.LinkWall", "Alarm.Delete"};
    QStringList labels;
    for (const char* h : headers)
        labels << Tr(h);
    table->setHorizontalHeaderLabels(labels);
    // Six widths for seven columns: the last one, with the delete buttons, takes the remaining
    // space through setStretchLastSection.
    const int widths[] = {130, 70, 70, 80, 70, 130};
    for (int c = 0; c < 6; ++c)
        table->setColumnWidth(c, widths[c]);
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setHighlightSections(false);
    table->verticalHeader()->setDefaultSectionSize(25);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setStyleSheet(hub->OemType() == 0
                             ? QStringLiteral("QTableWidget{border:0px;}QTableWidget{alternate-background-color: "
                                              "rgb(223,223,225);background: rgb(239,239,241);}"
                                              // Light rows: dark text on them.
                                              "QTableWidget{color:rgb(30,34,40);}")
                             : QStringLiteral("QTableWidget{border:0px;}"));

    // The device tree: the process-wide model as it stands.
    ui->m_treeDevice->setModel(CMyDeviceListModel::Instance());
    // A double click links the camera; it never edits the item's text.
    ui->m_treeDevice->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->m_treeDevice->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui->m_treeDevice->header()->setStretchLastSection(false);

    // Stay time: digits only; adding checks the range.
    ui->m_editStayTime->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), ui->m_editStayTime));
    ui->m_editStayTime->setText(QString::number(kDefaultStay));

    // "Auto" sits at position 0, so position n stands for window n - 1 in a policy.
    // slot_CellClicked adds the 1 and slot_wndnoChanged takes it off again.
    ui->m_cmbWndNo->addItem(Tr("Alarm.AutoWnd"));
    for (int i = 1; i <= kWindows; ++i)
        ui->m_cmbWndNo->addItem(QString::number(i));
    ui->m_cmbWndNo->setCurrentIndex(0);
    // "No link" at position 0 makes every position equal to its preset number. slot_btnAdd and
    // slot_presetChanged store the position directly, so an entry inserted anywhere else would
    // shift the saved presets.
    ui->m_spPreset->addItem(Tr("Alarm.NoLink"), 0);
    for (int i = 1; i <= 256; ++i)
        ui->m_spPreset->addItem(QString::number(i), i);
    ui->m_cmbTimeBefore->addItem(QStringLiteral("0"));
    ui->m_cmbTimeBefore->setCurrentIndex(0);
    // These are the only recording times that can be chosen. ShowSwitches looks a stored time up
    // by its text, and a time not listed here leaves the combo without a choice.
    for (int s : {20, 40, 60, 80, 100, 120})
        ui->m_cmbTimeAfter->addItem(QString::number(s));

    for (CPictureButton* b : {ui->m_btnEmap, ui->m_btnAlarmCap, ui->m_btnSound})
        hub->SetupPictureButton(b, QStringLiteral("UIInside_Operate_Chk"));
    for (CPictureButton* b : {ui->m_btnSave, ui->m_btnCancel})
        hub->SetupPictureButton(b, QStringLiteral("MainWig_Operate_Btn"));
    ui->m_lbtimeBeforeAlarm->hide();
    ui->m_cmbTimeBefore->hide();
}

void CAlarmLinkagePage::SetupConnections()
{
    Ui::CAlarmLinkagePage* ui = m_ui.get();
    // currentIndexChanged also fires when the program sets a combo, activated only when the user
    // picks an entry. Slots that refill other fields use the first; slots that write into the
    // chosen row use the second, so showing a row does not edit it.
    const auto indexChanged = qOverload<int>(&QComboBox::currentIndexChanged);
    const auto activated = qOverload<int>(&QComboBox::activated);
    connect(ui->m_cmbAlarmType, indexChanged, this, &CAlarmLinkagePage::slot_AlarmTypeChanged);
    connect(ui->m_cmbAlarmType, indexChanged, this, &CAlarmLinkagePage::slot_selectAlarmTypeChanged);
    connect(ui->m_tableAlarm, &QTableWidget::cellPressed, this, &CAlarmLinkagePage::slot_CellClicked);
    // cellEntered fires only with mouse tracking on or while a button is held during the move, so
    // dragging across the rows moves the choice along with the pointer.
    connect(ui->m_tableAlarm, &QTableWidget::cellEntered, this, &CAlarmLinkagePage::slot_CellClicked);
    connect(ui->m_treeDevice, &QTreeView::doubleClicked, this, &CAlarmLinkagePage::slot_DbClickDeviceTree);
    connect(ui->m_treeDevice, &QTreeView::clicked, this, &CAlarmLinkagePage::slot_ClickDeviceTree);
    connect(ui->m_ckLinkSave, &QCheckBox::stateChanged, this, &CAlarmLinkagePage::slot_stateChanged);
    connect(ui->m_btnSave, &QToolButton::clicked, this, &CAlarmLinkagePage::slot_btnSave);
    connect(ui->m_btnCancel, &QToolButton::clicked, this, &CAlarmLinkagePage::slot_btnCancel);
    // The decoder combo needs both signals. Any change of position refills the outputs, but only a
    // pick by the user clears the wall link of the chosen row.
    connect(ui->m_cmbDecoder, indexChanged, this, &CAlarmLinkagePage::slot_decoderChanged);
    connect(ui->m_cmbDecoder, activated, this, &CAlarmLinkagePage::slot_decoderActived);
    connect(ui->m_cmbDecoderChannel, activated, this, &CAlarmLinkagePage::slot_decoderChannelChanged);
    connect(ui->m_cmbWndNo, activated, this, &CAlarmLinkagePage::slot_wndnoChanged);
    // textEdited stays silent on setText, so filling the field in slot_CellClicked or
    // ClearCameraForm writes nothing into a policy.
    connect(ui->m_editStayTime, &QLineEdit::textEdited, this, &CAlarmLinkagePage::slot_stayTimeChanged);
    connect(ui->m_spPreset, activated, this, &CAlarmLinkagePage::slot_presetChanged);
    // sig_sendBackProgressInfo reaches the main window's
    // slot_SendBackUpProgress through the connection its maker makes.
}

// Compares the places of the two panels in the side layout, which SetupForm may have swapped.
bool CAlarmLinkagePage::TreeOnLeft() const
{
    return m_ui->m_sideLayout->indexOf(m_ui->m_widgetRight) < m_ui->m_sideLayout->indexOf(m_ui->m_widgetLeft);
}

void CAlarmLinkagePage::Tip(const char* key)
{
    m_ports.ask(Tr(key), Tr("System.Prompt"), true, 0);
}

// ---- binding and types ---------------------------------------------------------

void CAlarmLinkagePage::slot_ShowCurrentAlarmLinkInfo(int, CMyListItem* item)
{
    // An item without a source changes nothing: the page stays as it was, with whatever it was
    // bound to.
    CAlarmDevice* source = CAlarmSourceList::SourceOf(item);
    if (!source)
        return;
    show();
    // m_pCurLinkItem points into the object m_pEditSource owns, so it is cleared before that
    // object is destroyed. slot_ShowAlarmPage and slot_btnCancel keep the same order.
    m_pCurLinkItem = nullptr;
    m_pEditSource.reset();
    // Filling the combo shows its first type; the binding comes first.
    m_ui->m_cmbAlarmType->blockSignals(true);
    m_ui->m_cmbAlarmType->clear();
    m_ui->m_cmbAlarmType->blockSignals(false);
    // The bound source is only borrowed from the list, while the clone belongs to the page. Edits
    // stay in the clone until slot_btnSave, so hiding the page or binding another source drops
    // them.
    m_pWorkSource = source;
    m_pEditSource.reset(source->Clone());
    m_bSourceBound = true;
    QComboBox* types = m_ui->m_cmbAlarmType;
    FitAlarmTypes(types);
    types->blockSignals(true);
    if (source->ChannelType() == 0)
        for (const TypeEntry& t : kVideoTypes)
            types->addItem(Tr(t.key), t.type);
    else
        for (const TypeEntry& t : kInputTypes)
            types->addItem(Tr(t.key), t.type);
    // The fill ran with signals blocked, so the two slots are called by hand below, once each,
    // with the clone in place and the combo complete. The table must be built before
    // ClearCameraForm resets the fields around it.
    types->setCurrentIndex(0);
    types->blockSignals(false);
    slot_AlarmTypeChanged(0);
    slot_selectAlarmTypeChanged(0);
    ClearCameraForm();
}

void CAlarmLinkagePage::ClearCameraForm()
{
    // The camera form shows the row chosen last and gives a new camera its
    // preset and stay time: another source starts from the defaults, not
    // from a row of the source shown before. Set by program, the combos edit
    // no row (only their activation does).
    Ui::CAlarmLinkagePage* ui = m_ui.get();
    m_nCurRow = -1;
    ui->m_cmbWndNo->setCurrentIndex(0);
    ui->m_editStayTime->setText(QString::number(kDefaultStay));
    ui->m_spPreset->setCurrentIndex(0);
    // A change of position refills the outputs through slot_decoderChanged. At position 0 the
    // outputs already hold just "no link", so nothing needs refilling.
    if (ui->m_cmbDecoder->currentIndex() != 0)
        ui->m_cmbDecoder->setCurrentIndex(0); // refills the outputs
    ui->m_cmbDecoderChannel->setCurrentIndex(0);
}

void CAlarmLinkagePage::slot_ShowAlarmPage(bool show)
{
    if (show) {
        QWidget::show();
        return;
    }
    hide();
    // The list may replace or remove the bound source now: the page lets go.
    m_pCurLinkItem = nullptr;
    m_pEditSource.reset();
    // The borrowed pointer is dropped, not deleted. m_bSourceBound stays true afterwards, which is
    // why the slots test m_pEditSource as well.
    m_pWorkSource = nullptr;
    m_nCurRow = -1;
    m_ui->m_tableAlarm->setRowCount(0);
}

// Shows the link item's switches and recording time. Null stands for a type that has no link item
// yet: all switches go off and the time shows 20.
void CAlarmLinkagePage::ShowSwitches(const CAlarmLinkItem* item)
{
    Ui::CAlarmLinkagePage* ui = m_ui.get();
    ui->m_btnEmap->setChecked(item && item->Emap != 0);
    ui->m_btnAlarmCap->setChecked(item && item->Capture != 0);
    ui->m_btnSound->setChecked(item && item->Sound != 0);
    ui->m_ckLinkSave->setChecked(item && item->AlarmRecord != 0);
    // A stored time of 40 selects "40". A stored 30 is not among the entries, so findText gives -1
    // and the combo goes blank; slot_btnSave then refuses until a time is picked, provided
    // recording is on.
    ui->m_cmbTimeAfter->setCurrentIndex(ui->m_cmbTimeAfter->findText(QString::number(item ? item->TimeAfter : 20)));
}

// Rebuilds the table and the switches from the clone for the type at this position. It serves as
// the page's general refresh too, called directly after binding and after cancel.
void CAlarmLinkagePage::slot_AlarmTypeChanged(int index)
{
    if (!m_bSourceBound || !m_pEditSource)
        return;
    QTableWidget* table = m_ui->m_tableAlarm;
    table->setRowCount(0);
    m_nCurRow = -1; // a rebuilt table has no row chosen
    const int type = m_ui->m_cmbAlarmType->itemData(index).toInt();
    // The test of index matters because itemData(-1) reads as 0, and 0 is a real type, that of the
    // sensor input. A type without a link item leaves the pointer null, and slot_btnAdd or
    // slot_btnSave creates the item when it is needed.
    m_pCurLinkItem = index >= 0 ? m_pEditSource->FindLinkItem(uint16_t(type)) : nullptr;
    if (m_pCurLinkItem) {
        CAlarmPolicy policy;
        // FirstPolicy and NextPolicy return 0 as long as they deliver a policy; any other value
        // ends the walk. FindPolicy in RowPolicy reports success the same way.
        for (int r = m_pCurLinkItem->FirstPolicy(&policy); r == 0; r = m_pCurLinkItem->NextPolicy(&policy)) {
            DEVICE_INFO dev;
            if (DeviceCopy(policy.DevID, dev)) // a deleted camera's policy stays unlisted
                AddRow(policy);
        }
    }
    ShowSwitches(m_pCurLinkItem);
}

void CAlarmLinkagePage::slot_selectAlarmTypeChanged(int index)
{
    // The recording group goes with the first type in the combo, which is motion for a video
    // source and the sensor for an input source.
    m_ui->m_groupBoxLinkSave->setVisible(index == 0);
}

// ---- rows -----------------------------------------------------------------------

QString CAlarmLinkagePage::WallText(const CAlarmPolicy& policy) const
{
    // The link's output counts from 0 and is shown from 1, so output 2 of a decoder reads as its
    // name followed by ":3". A decoder of 0, or one no longer in the store, reads as "no link".
    DEVICE_INFO decoder;
    if (policy.Decoder == 0 || !DeviceCopy(policy.Decoder, decoder))
        return Tr("Alarm.NoLink");
    return QStringLiteral("%1:%2").arg(DeviceTreeData::DeviceText(decoder)).arg(int(policy.DecoderChanner) + 1);
}

// Writes one policy into a row, for new and existing rows alike: the helper creates a cell's item
// the first time and reuses it later. The delete column is left to AddRow.
void CAlarmLinkagePage::SetRowTexts(int row, const CAlarmPolicy& policy)
{
    QTableWidget* table = m_ui->m_tableAlarm;
    DEVICE_INFO camera;
    DeviceCopy(policy.DevID, camera);
    auto cell = [table, row](int column, const QString& text) {
        QTableWidgetItem* item = table->item(row, column);
        if (!item) {
            item = new QTableWidgetItem;
            table->setItem(row, column, item);
        }
        item->setText(text);
        return item;
    };
    // The camera ID and the channel from 0 are kept beside the texts as the row's key. RowPolicy
    // and slot_DelbtnClicked read this data instead of the texts, which may repeat between devices
    // and show the channel counted from 1.
    cell(COL_DEVICE, DeviceTreeData::DeviceText(camera))->setData(kCameraRole, qlonglong(policy.DevID));
    cell(COL_CHANNEL, QString::number(policy.Channel + 1))->setData(kCameraRole, int(policy.Channel));
    cell(COL_WINDOW, QString::number(policy.window + 1));
    cell(COL_STAY, QString::number(policy.stayTime));
    cell(COL_PRESET, policy.Prepoint == 0 ? Tr("Alarm.NoLink") : QString::number(policy.Prepoint));
    cell(COL_WALL, WallText(policy));
}

void CAlarmLinkagePage::AddRow(const CAlarmPolicy& policy)
{
    QTableWidget* table = m_ui->m_tableAlarm;
    const int row = table->rowCount();
    table->insertRow(row);
    SetRowTexts(row, policy);
    table->setItem(row, COL_DELETE, new QTableWidgetItem);
    auto* remove = new QPushButton(Tr("Alarm.Delete"));
    remove->setFlat(true);
    // Flat and grey as the light rows show it, on a face of its own: the
    // program's dark button face would leave the grey text unreadable.
    remove->setStyleSheet(
        QStringLiteral("QPushButton{border:0px solid white;color:#666666;background:rgb(239,239,241);}"));
    connect(remove, &QPushButton::clicked, this, &CAlarmLinkagePage::slot_DelbtnClicked);
    table->setCellWidget(row, COL_DELETE, remove);
}

// Reads the current policy behind a row from the clone into the caller's copy. It is false when no
// link item is chosen, when the row has no cells, or when the policy is not found. The edit slots
// change that copy and hand it to UpdateRow.
bool CAlarmLinkagePage::RowPolicy(int row, CAlarmPolicy& policy) const
{
    QTableWidget* table = m_ui->m_tableAlarm;
    const QTableWidgetItem* device = table->item(row, COL_DEVICE);
    const QTableWidgetItem* channel = table->item(row, COL_CHANNEL);
    if (!m_pCurLinkItem || !device || !channel)
        return false;
    return m_pCurLinkItem->FindPolicy(uint32_t(device->data(kCameraRole).toLongLong()),
                                      channel->data(kCameraRole).toInt(), &policy)
        == 0;
}

// Stores the changed copy under its camera and channel and redraws the row. Callers must have had
// true from RowPolicy first, since that proves m_pCurLinkItem is not null, and must leave DevID
// and Channel alone because they are the key.
void CAlarmLinkagePage::UpdateRow(int row, const CAlarmPolicy& policy)
{
    m_pCurLinkItem->UpdatePolicy(policy.DevID, policy.Channel, policy);
    SetRowTexts(row, policy);
}

void CAlarmLinkagePage::slot_CellClicked(int row, int)
{
    // The row is remembered before the lookup, and the edit slots look the policy up again
    // themselves, so a row without a policy can be chosen but not edited.
    m_nCurRow = row;
    CAlarmPolicy policy;
    if (!RowPolicy(row, policy))
        return;
    Ui::CAlarmLinkagePage* ui = m_ui.get();
    ui->m_cmbWndNo->setCurrentIndex(policy.window + 1);
    ui->m_editStayTime->setText(QString::number(policy.stayTime));
    // The preset cell holds the same text as the combo's entries, "no link" included, so the text
    // finds the position.
    ui->m_spPreset->setCurrentIndex(ui->m_spPreset->findText(ui->m_tableAlarm->item(row, COL_PRESET)->text()));
    // The decoder by the link's id (names may repeat or hold ":"), which
    // refills the outputs before one is chosen.
    int decoder = policy.Decoder != 0 ? ui->m_cmbDecoder->findData(qlonglong(policy.Decoder)) : -1;
    if (decoder < 0)
        decoder = 0;
    // setCurrentIndex to the position already held emits nothing, so the outputs are then refilled
    // by a direct call. Either way they are complete before one is selected below.
    if (ui->m_cmbDecoder->currentIndex() != decoder)
        ui->m_cmbDecoder->setCurrentIndex(decoder);
    else
        slot_decoderChanged(decoder);
    // Output 2 is at position 3, behind "no link". If the decoder now has only 2 outputs, the
    // combo holds 3 entries, position 3 does not exist, and "no link" is shown; the policy itself
    // stays unchanged.
    const int output = decoder > 0 && policy.DecoderChanner >= 0 ? policy.DecoderChanner + 1 : 0;
    ui->m_cmbDecoderChannel->setCurrentIndex(output < ui->m_cmbDecoderChannel->count() ? output : 0);
}

void CAlarmLinkagePage::slot_ClickDeviceTree(const QModelIndex& index)
{
    // The node is copied on each click and kept for slot_btnAdd. m_hasTreeNode tells whether the
    // last click yielded a node at all.
    m_hasTreeNode = IndexNode(index, m_treeNode);
}

void CAlarmLinkagePage::slot_DbClickDeviceTree(const QModelIndex& index)
{
    slot_ClickDeviceTree(index);
    slot_btnAdd();
}

// Adds the tree's chosen camera to the current alarm type. All refusals come before AddPolicy, so
// a refused camera leaves neither a policy nor a row; the new policy takes the lowest free window
// and starts without a wall link.
void CAlarmLinkagePage::slot_btnAdd()
{
    if (!m_bSourceBound || !m_pEditSource) {
        Tip("Tip.Please first set the alarm source!");
        return;
    }
    if (!m_hasTreeNode || m_treeNode.NodeType == NODE_GROUP)
        return;
    DEVICE_INFO dev;
    if (!DeviceCopy(m_treeNode.ID, dev))
        return;
    // Accepts a channel node, or a device node whose DevType is 2 or 3, which is linked as its
    // channel 0. Other nodes are passed over without a message.
    if (m_treeNode.NodeType != NODE_CHANNEL && !(m_treeNode.NodeType == NODE_DEVICE && (dev.DevType == 2 || dev.DevType == 3)))
        return;
    const int channel = m_treeNode.NodeType == NODE_CHANNEL ? int(m_treeNode.ChannelNo) : 0;
    const QString stayText = m_ui->m_editStayTime->text();
    if (stayText.isEmpty()) {
        Tip("Tip.Stay time can't be empty!");
        return;
    }
    const long long stay = stayText.toLongLong(); // no number reads as 0
    if (stay < kMinStay || stay > kMaxStay) {
        Tip("Tip.The stay time should be between 10 seconds and 12 hours!");
        return;
    }
    if (!m_pCurLinkItem) {
        if (m_ui->m_cmbAlarmType->currentIndex() < 0)
            return;
        // The first camera of a type creates its link item in the clone. The duplicate and window
        // checks below need it, and the bound source learns of it only on save.
        m_pCurLinkItem = m_pEditSource->AddLinkItem(uint16_t(m_ui->m_cmbAlarmType->currentData().toInt()));
    }
    // Camera and channel together are the key by which rows find their policies, so a second
    // policy for the same pair would leave two rows sharing one key.
    if (m_pCurLinkItem->HasPolicy(m_treeNode.ID, channel)) {
        Tip("Tip.This policy is exist!");
        return;
    }
    int window = 0;
    CAlarmPolicy p;
    // Searches for the lowest free window. Each hit raises the candidate and starts the walk
    // again, because policies come in no assumed order. With windows 3, 0 and 1 in use, 0 and 1
    // are found taken, 2 is not, and the new camera gets 2. Reaching kWindows means none is free.
    for (bool taken = true; taken && window < kWindows;) {
        taken = false;
        for (int r = m_pCurLinkItem->FirstPolicy(&p); r == 0; r = m_pCurLinkItem->NextPolicy(&p))
            if (p.window == window) {
                taken = true;
                ++window;
                break;
            }
    }
    if (window >= kWindows) {
        Tip("Tip.All windows are exist!");
        return;
    }
    CAlarmPolicy policy;
    policy.DevID = m_treeNode.ID;
    policy.Channel = int16_t(channel);
    policy.window = int16_t(window);
    policy.Prepoint = int16_t(m_ui->m_spPreset->currentIndex() > 0 ? m_ui->m_spPreset->currentIndex() : 0);
    policy.stayTime = int32_t(stay);
    policy.Decoder = 0;
    // An output of -1 goes with decoder 0 as the state without a wall link, because 0 would be a
    // real output. The decoder slots write the same pair.
    policy.DecoderChanner = -1;
    m_pCurLinkItem->AddPolicy(policy);
    AddRow(policy);
}

// ---- edits of the chosen row ------------------------------------------------------

void CAlarmLinkagePage::slot_wndnoChanged(int index)
{
    CAlarmPolicy policy;
    // Position 0 is "auto" and leaves the row's window as it is; only a numbered entry moves the
    // camera.
    if (m_nCurRow < 0 || index <= 0 || !m_ui->m_tableAlarm->item(m_nCurRow, COL_WINDOW) || !RowPolicy(m_nCurRow, policy))
        return;
    // Two cameras of one link item may not share a window. The check runs before the copy is
    // changed, so a refusal leaves the policy and its row untouched.
    if (m_pCurLinkItem->IsWindowUsed(policy.DevID, policy.Channel, index - 1)) {
        Tip("Tip.Current window exits!");
        return;
    }
    policy.window = int16_t(index - 1);
    UpdateRow(m_nCurRow, policy);
}

void CAlarmLinkagePage::slot_stayTimeChanged(const QString& text)
{
    CAlarmPolicy policy;
    if (m_nCurRow < 0 || !RowPolicy(m_nCurRow, policy))
        return;
    bool ok = false;
    // Runs on every keystroke. An empty field or a zero is skipped, so the policy keeps its last
    // usable value while the user retypes the number.
    const int seconds = text.toInt(&ok);
    if (!ok || seconds <= 0)
        return;
    policy.stayTime = seconds;
    UpdateRow(m_nCurRow, policy);
    // UpdateRow has just written the number in its normal form; the cell then takes the text as
    // typed, so "030" stays "030" in the row while the policy holds 30.
    m_ui->m_tableAlarm->item(m_nCurRow, COL_STAY)->setText(text);
}

void CAlarmLinkagePage::slot_presetChanged(int index)
{
    CAlarmPolicy policy;
    if (m_nCurRow < 0 || !RowPolicy(m_nCurRow, policy))
        return;
    policy.Prepoint = int16_t(qMax(0, index));
    UpdateRow(m_nCurRow, policy);
}

void CAlarmLinkagePage::slot_decoderActived(int index)
{
    CAlarmPolicy policy;
    if (m_nCurRow < 0 || index < 0 || !RowPolicy(m_nCurRow, policy))
        return;
    // A decoder picked clears the link until an output is chosen.
    policy.Decoder = 0;
    policy.DecoderChanner = -1;
    UpdateRow(m_nCurRow, policy);
}

// Completes or removes the wall link of the chosen row. Position n is output n - 1, so the third
// channel is stored as 2; "no link", or a decoder that is gone, stores decoder 0 with output -1.
void CAlarmLinkagePage::slot_decoderChannelChanged(int index)
{
    CAlarmPolicy policy;
    if (m_nCurRow < 0 || !RowPolicy(m_nCurRow, policy))
        return;
    DEVICE_INFO decoder;
    const uint32_t decoderId = uint32_t(m_ui->m_cmbDecoder->currentData().toLongLong());
    if (index > 0 && decoderId != 0 && DeviceCopy(decoderId, decoder)) {
        if (m_pCurLinkItem->IsDecoderOutputUsed(policy.DevID, policy.Channel, decoderId, index - 1)) {
            Tip("Tip.The decorder channel is used!");
            return;
        }
        policy.Decoder = decoderId;
        policy.DecoderChanner = int16_t(index - 1);
    } else {
        policy.Decoder = 0;
        policy.DecoderChanner = -1;
    }
    UpdateRow(m_nCurRow, policy);
}

// Refills the outputs for the decoder at this position. "No link" comes first, and for decoder ID
// 0 it stays the only entry. An index of -1, as when the decoder combo is cleared, leaves the
// outputs empty.
void CAlarmLinkagePage::slot_decoderChanged(int index)
{
    QComboBox* outputs = m_ui->m_cmbDecoderChannel;
    outputs->clear();
    if (index < 0)
        return;
    outputs->addItem(Tr("Alarm.NoLink"), 0);
    DEVICE_INFO decoder;
    const uint32_t id = uint32_t(m_ui->m_cmbDecoder->itemData(index).toLongLong());
    if (id != 0 && DeviceCopy(id, decoder))
        for (int n = 1; n <= decoder.TotalChannel; ++n)
            outputs->addItem(QStringLiteral("%1%2").arg(Tr("Alarm.Channel")).arg(n), 0);
}

// Rebuilds the decoder list from the data store's wall decoders. Clearing and refilling move the
// combo's current position, so the outputs follow through slot_decoderChanged and end on the "no
// link" entry; no policy is touched, as nothing was activated.
void CAlarmLinkagePage::slot_updateDecoder()
{
    QComboBox* decoders = m_ui->m_cmbDecoder;
    decoders->clear();
    decoders->addItem(Tr("Alarm.NoLink"), qlonglong(0));
    for (const auto& entry : CDataManager::Instance()->WallDecoders) {
        DEVICE_INFO decoder;
        if (DeviceCopy(entry.first, decoder))
            decoders->addItem(OneLineText(DeviceTreeData::DeviceText(decoder)), qlonglong(entry.first));
    }
}

void CAlarmLinkagePage::slot_DelbtnClicked()
{
    QTableWidget* table = m_ui->m_tableAlarm;
    int row = -1;
    // The row is found by its button at the time of the click. A row number stored when the button
    // was made would be wrong as soon as a row above it was removed.
    for (int r = 0; r < table->rowCount() && row < 0; ++r)
        if (table->cellWidget(r, COL_DELETE) == sender())
            row = r;
    if (row < 0)
        return;
    if (m_pCurLinkItem) {
        const QTableWidgetItem* device = table->item(row, COL_DEVICE);
        const QTableWidgetItem* channel = table->item(row, COL_CHANNEL);
        if (device && channel)
            m_pCurLinkItem->RemovePolicy(uint32_t(device->data(kCameraRole).toLongLong()),
                                         channel->data(kCameraRole).toInt());
        table->removeRow(row);
        // Rows below the removed one move up, so a remembered number could now mean another
        // camera. Without a chosen row the edit slots do nothing until the next press on a cell.
        m_nCurRow = -1;
    }
    table->setCurrentCell(-1, -1);
}

// ---- save and cancel -------------------------------------------------------------

void CAlarmLinkagePage::slot_btnSave()
{
    if (!m_pWorkSource || !m_pEditSource)
        return;
    Ui::CAlarmLinkagePage* ui = m_ui.get();
    if (!m_pCurLinkItem) {
        if (ui->m_cmbAlarmType->currentIndex() < 0) {
            Tip("Tip.Please select one alarm type!");
            return;
        }
        m_pCurLinkItem = m_pEditSource->AddLinkItem(uint16_t(ui->m_cmbAlarmType->currentData().toInt()));
    }
    if (ui->m_tableAlarm->rowCount() == 0) {
        Tip("Tip.Please add at least one linkage object!");
        return;
    }
    // The switches go into the clone first. A refusal further down therefore leaves the bound
    // source as it was, and the user can correct the form and save again.
    m_pCurLinkItem->Capture = ui->m_btnAlarmCap->isChecked() ? 1 : 0;
    m_pCurLinkItem->Emap = ui->m_btnEmap->isChecked() ? 1 : 0;
    m_pCurLinkItem->Sound = ui->m_btnSound->isChecked() ? 1 : 0;
    m_pCurLinkItem->AlarmRecord = ui->m_ckLinkSave->isChecked() ? 1 : 0;
    if (m_pCurLinkItem->AlarmRecord) {
        if (ui->m_cmbTimeAfter->currentIndex() < 0) {
            Tip("Tip.Please select the true alarm link record save time!");
            return;
        }
        const int16_t after = int16_t(ui->m_cmbTimeAfter->currentText().toInt());
        // The pre-alarm time is not offered. A link whose recording stays on
        // with its post-alarm time keeps the pre-alarm time it has (saved
        // unchanged, it stays as it was read); recording turned on or given
        // another time takes the hidden combo's 0.
        const CAlarmLinkItem* stored = m_pWorkSource->FindLinkItem(m_pCurLinkItem->Type());
        if (!stored || stored->AlarmRecord == 0 || stored->TimeAfter != after)
            m_pCurLinkItem->TimeBefore = 0;
        m_pCurLinkItem->TimeAfter = after;
    }
    // Written first; the question about the backup program comes after, so
    // a restarted program reads the new file.
    m_pWorkSource->CopyFrom(m_pEditSource.get());
    // The flag is cleared before the signal and read right after it, so slot_alarmSourceSaved must
    // be called while the emit is still running. An answer arriving later would come too late to
    // stop the question about the restart.
    m_saveRefused = false;
    emit sig_saveAlarmSource();
    // A linkage the drive did not take is no reason to restart the program.
    if (!m_saveRefused && AlarmPages::AskBackupRestart(m_ports))
        emit sig_sendBackProgressInfo(4);
}

// Takes the result of storing the linkage, in answer to sig_saveAlarmSource. No answer counts as
// saved.
void CAlarmLinkagePage::slot_alarmSourceSaved(bool saved)
{
    m_saveRefused = !saved;
}

void CAlarmLinkagePage::slot_btnCancel()
{
    if (!m_pWorkSource || !m_pEditSource)
        return;
    // The pointer leads into the clone, whose contents are about to be overwritten. It is dropped
    // first, and slot_AlarmTypeChanged finds the item again and rebuilds the rows, keeping the
    // alarm type that was selected.
    m_pCurLinkItem = nullptr;
    m_pEditSource->CopyFrom(m_pWorkSource);
    slot_AlarmTypeChanged(m_ui->m_cmbAlarmType->currentIndex());
}

void CAlarmLinkagePage::slot_stateChanged() {}
