/*
 * Runs a set-up form with two tabs, one listing the channel's presets with name, stay time and
 * speed, the other listing the points of one cruise. The buttons send requests, and the tables
 * follow when the answer comes back to OnPtzResponse. Cruise rows store just a preset number and
 * its name, looked up in the data manager's presets, so the presets have to be known before a
 * cruise can be listed in full. The preset table and the combo box of preset numbers are filled
 * and emptied together.
 */
#include "pages/live/ptz/PtzFunctionSetWidget.h"

#include "core/DataManager.h"
#include "core/Tr.h"
#include "pages/live/ptz/LiveControlPort.h"
#include "pages/live/ptz/PtzCommon.h"
#include "widgets/ElasticWnd.h"
#include "widgets/FieldLimit.h"
#include "widgets/PictureButton.h"

#include "ui_PtzFunctionSetWidget.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>

#include <cstring>
#include <memory>

namespace {

// A preset without a name shows its number instead, so the name column is not left blank.
QString NumberOrName(const PtzPresetInfo& p)
{
    const QString name = Ptz::PresetName(p);
    return name.isEmpty() ? QString::number(p.PresetNo) : name;
}

} // namespace

CPtzFunctionSetWidget::CPtzFunctionSetWidget(QWidget* parent)
    : CPtzSetupBase(parent), m_ui(new Ui::CPtzFunctionSetWidget)
{
    setObjectName(QStringLiteral("CPtzFunctionSetWidget"));
    BuildForm();
    hide();
}

CPtzFunctionSetWidget::~CPtzFunctionSetWidget() = default;

void CPtzFunctionSetWidget::BuildForm()
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("CPtzFunctionSetWidgetback"));
    content->setStyleSheet(QStringLiteral("#CPtzFunctionSetWidgetback{background:rgba(0,0,0,0)}"));
    // The form's own sheet replaces the one above; it only takes the
    // border off the tool buttons, so nothing paints around the frame.
    m_ui->setupUi(content);
    // The form keeps the width it is drawn at (561 px), where the preset
    // table shows its four columns (500 px) whole; the layout would give it
    // only its widest row's width, and the table's last column would lie
    // past its edge.
    content->setMinimumWidth(content->width());
    Ui::CPtzFunctionSetWidget& ui = *m_ui;

    TakeCommonControls(ui);
    m_spinSpeed = ui.m_spinSpeed;
    m_spinTime = ui.m_spinTime;
    m_cmbPointNum = ui.m_cmbPointNum;
    m_tablePoint = ui.m_tablePoint;
    m_widgetPreset = ui.m_widgetPreset;
    m_widgetTrace = ui.m_widgetTrace;

    ContentLayout()->addWidget(content);

    m_editName->clear();
    SetupSpin(m_spinPoint, Ptz::kPresetMin, Ptz::kPresetMax, 1);
    SetupSpin(m_spinTrace, Ptz::kCruiseMin, Ptz::kCruiseMax, 1);
    SetupSpin(m_spinSpeed, Ptz::kSpeedMin, Ptz::kSpeedMax, 5);
    SetupSpin(m_spinTime, Ptz::kStayMin, Ptz::kStayMax, 10);
    SetupNameEdit();

    m_tablePoint->setColumnCount(4);
    m_tablePoint->setHorizontalHeaderLabels(
        {Tr("PTZ.Point No."), Tr("PTZ.PointName"), Tr("PTZ.StayTime"), Tr("PTZ.Speed")});
    const int widths[4] = {150, 150, 100, 100};
    for (int c = 0; c < 4; ++c)
        m_tablePoint->setColumnWidth(c, widths[c]);
    StyleTable(m_tablePoint);
    // AppendTraceRow fills the first two columns; the third has an empty heading and gets no
    // cells.
    m_tableTrace->setColumnCount(3);
    m_tableTrace->setHorizontalHeaderLabels({Tr("PTZ.Point No."), Tr("PTZ.PointName"), QString()});
    m_tableTrace->setColumnWidth(0, 100);
    m_tableTrace->setColumnWidth(1, 100);
    StyleTable(m_tableTrace);

    // Opens on the preset tab, in the same state slot_OnBtnPreset sets.
    m_widgetTrace->hide();
    m_widgetPreset->show();
    m_lbPreset->SetClickable(true);
    m_lbTour->SetClickable(true);
    m_lbPreset->setChecked(true);
    m_lbTour->setChecked(false);

    SetupButtons();

    m_lbScanPattern->setText(Tr("PTZ.LineScan/Pattern"));
    ui.m_lbLineScan->setText(Tr("PTZ.LineScan"));
    ui.m_lbPattern->setText(Tr("PTZ.Pattern"));
    m_lbPreset->SetText(Tr("PTZ.Preset"));
    m_lbTour->SetText(Tr("PTZ.Cruising"));
    ui.m_lbPointNum->setText(Tr("PTZ.PointNum"));
    ui.m_lbPointName->setText(Tr("PTZ.PointName"));
    ui.m_lbSpeed->setText(Tr("PTZ.Speed"));
    ui.m_lbTime->setText(Tr("PTZ.StayTime"));
    ui.m_lbTraceNm->setText(Tr("PTZ.Tour NO."));
    ui.m_lbPointNum2->setText(Tr("PTZ.Point No."));

    connect(m_btnAddPoint, &QToolButton::clicked, this, &CPtzFunctionSetWidget::slot_OnBtnAddpoint);
    connect(m_btnDelPoint, &QToolButton::clicked, this, &CPtzFunctionSetWidget::slot_OnBtnDelpoint);
    connect(m_btnAddPoint_2, &QToolButton::clicked, this, &CPtzFunctionSetWidget::slot_OnBtnAddTracepoint);
    connect(m_btnDelPoint_2, &QToolButton::clicked, this, &CPtzFunctionSetWidget::slot_OnBtnDelTracepoint);
    connect(m_btnClear, &QToolButton::clicked, this, &CPtzFunctionSetWidget::slot_OnBtnClearTrace);
    // Connected after SetupSpin, so preparing the box does not refresh the cruise table before a
    // channel is bound.
    connect(m_spinTrace, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &CPtzFunctionSetWidget::slot_OnTraceValueChanged);
    connect(m_tablePoint, &QTableWidget::cellClicked, this, &CPtzFunctionSetWidget::slot_OnTablePointListSel);
    // currentCellChanged also reports moves made by keyboard or by code, which cellClicked would
    // miss, so the delete button follows the selection.
    connect(m_tableTrace, &QTableWidget::currentCellChanged, this, [this] { UpdateDeleteEnabled(); });
    connect(m_lbPreset, &CEladticTitle::clicked, this, &CPtzFunctionSetWidget::slot_OnBtnPreset);
    connect(m_lbTour, &CEladticTitle::clicked, this, &CPtzFunctionSetWidget::slot_OnBtnTour);
    UpdateDeleteEnabled();
}

// Gives -1 for a missing cell or a text that is not a number, so such a row matches no preset.
int CPtzFunctionSetWidget::CellValue(QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    bool ok = false;
    const int v = item ? item->text().toInt(&ok) : -1;
    return ok ? v : -1;
}

// Lists what the store already holds and requests just what it lacks. The presets come before the
// cruise, both on screen and in the requests, because RefreshTrace leaves out points whose preset
// the store does not know.
void CPtzFunctionSetWidget::SetChannel(int wnd, long device, int channel)
{
    Bind(wnd, device, channel);
    CDataManager* store = CDataManager::Instance();
    const bool presets = store->HasPresets(ChannelKey());
    const bool tours = store->HasTours(ChannelKey());
    RefreshPresets();
    if (!presets) {
        LogicMsg msg = Request(LMSG_PTZ_GET_PRESETS);
        Send(msg);
    }
    RefreshTrace(m_spinTrace->value());
    if (!tours) {
        LogicMsg msg = Request(LMSG_PTZ_GET_CRUISES);
        Send(msg);
    }
}

// Empties the table and the combo box together, then refills both through AddPresetRow. If the
// store has no presets to give, both stay empty.
void CPtzFunctionSetWidget::RefreshPresets()
{
    m_tablePoint->setRowCount(0);
    m_cmbPointNum->clear();
    // Held on the heap because a full list of preset records, each with a 32-byte name, is large
    // for the stack.
    auto block = std::make_unique<PtzPresetListBlock>();
    std::memset(block.get(), 0, sizeof(*block));
    if (!CDataManager::Instance()->GetPresets(ChannelKey(), *block))
        return;
    // Held to MAX_PTZ_PRESETS, so a larger count in the block cannot carry the loop past that many
    // records.
    const uint32_t count = qMin<uint32_t>(block->Count, MAX_PTZ_PRESETS);
    for (uint32_t i = 0; i < count; ++i)
        AddPresetRow(block->Preset[i]);
}

// Updates the row of a preset already listed, or appends a new one. Setting preset 5 a second time
// rewrites its name, stay time and speed and adds neither a row nor a combo entry.
void CPtzFunctionSetWidget::AddPresetRow(const PtzPresetInfo& preset)
{
    bool matched = false;
    for (int row = 0; row < m_tablePoint->rowCount(); ++row) {
        if (CellValue(m_tablePoint, row, 0) != preset.PresetNo)
            continue;
        matched = true;
        m_tablePoint->setItem(row, 1, new QTableWidgetItem(NumberOrName(preset)));
        m_tablePoint->setItem(row, 2, new QTableWidgetItem(QString::number(preset.Value2)));
        m_tablePoint->setItem(row, 3, new QTableWidgetItem(QString::number(preset.Value1)));
    }
    if (matched)
        return;
    const int row = m_tablePoint->rowCount();
    m_tablePoint->insertRow(row);
    m_tablePoint->setItem(row, 0, new QTableWidgetItem(QString::number(preset.PresetNo)));
    m_tablePoint->setItem(row, 1, new QTableWidgetItem(NumberOrName(preset)));
    m_tablePoint->setItem(row, 2, new QTableWidgetItem(QString::number(preset.Value2)));
    m_tablePoint->setItem(row, 3, new QTableWidgetItem(QString::number(preset.Value1)));
    // Added only along with a new row, which keeps one combo entry for each listed preset.
    m_cmbPointNum->addItem(QString::number(preset.PresetNo));
}

// Takes a preset out of the preset table, the combo box and the cruise on show, so that no list
// still offers a preset that is gone.
void CPtzFunctionSetWidget::RemovePreset(int preset)
{
    for (int row = 0; row < m_tablePoint->rowCount(); ++row) {
        if (CellValue(m_tablePoint, row, 0) == preset) {
            m_tablePoint->removeRow(row);
            break;
        }
    }
    // findText matches the whole text by default, so looking for 1 does not hit 12.
    const int index = m_cmbPointNum->findText(QString::number(preset));
    if (index >= 0)
        m_cmbPointNum->removeItem(index);
    // Goes from the bottom up because removeRow shifts the later rows: going down, two adjacent
    // rows of the same preset would lose just the first. There is no break, as a cruise can hold a
    // preset more than once.
    for (int row = m_tableTrace->rowCount() - 1; row >= 0; --row)
        if (CellValue(m_tableTrace, row, 0) == preset)
            m_tableTrace->removeRow(row);
    UpdateDeleteEnabled();
}

// Rebuilds the cruise table from the store. A point carries the preset's number, and the name
// comes from the preset record; a point whose preset is not found gets no row, so the table can be
// shorter than the cruise.
void CPtzFunctionSetWidget::RefreshTrace(int cruise)
{
    m_tableTrace->setRowCount(0);
    CDataManager* store = CDataManager::Instance();
    QList<PtzPresetInfo> points;
    store->GetTourPoints(ChannelKey(), cruise, points);
    for (const PtzPresetInfo& point : points) {
        PtzPresetInfo preset{};
        if (store->FindPreset(ChannelKey(), point.PresetNo, preset))
            AppendTraceRow(preset);
    }
    UpdateDeleteEnabled();
}

void CPtzFunctionSetWidget::AppendTraceRow(const PtzPresetInfo& preset)
{
    const int row = m_tableTrace->rowCount();
    m_tableTrace->insertRow(row);
    m_tableTrace->setItem(row, 0, new QTableWidgetItem(QString::number(preset.PresetNo)));
    m_tableTrace->setItem(row, 1, new QTableWidgetItem(NumberOrName(preset)));
}

void CPtzFunctionSetWidget::UpdateDeleteEnabled()
{
    // The first cell is tested as well as the row, since the delete request reads its preset
    // number from there.
    m_btnDelPoint_2->SetEnabled(m_tableTrace->currentRow() >= 0 && m_tableTrace->item(m_tableTrace->currentRow(), 0));
}

void CPtzFunctionSetWidget::slot_OnBtnAddpoint()
{
    // The preset table is left as it is here; the row is added or updated when the answer arrives.
    SendSetPreset(m_spinPoint->value(), m_spinSpeed->value(), m_spinTime->value());
}

void CPtzFunctionSetWidget::slot_OnBtnDelpoint()
{
    SendDeletePreset(m_spinPoint->value());
}

void CPtzFunctionSetWidget::slot_OnBtnAddTracepoint()
{
    if (!CameraPresent())
        return;
    QList<PtzPresetInfo> points;
    // Counts the points in the store rather than the table rows, which leave out points with an
    // unknown preset. With 63 points one more may be added; with 64 the tip is shown and nothing
    // is sent.
    if (CDataManager::Instance()->GetTourPoints(ChannelKey(), m_spinTrace->value(), points)
        >= Ptz::kMaxCruisePoints) {
        LiveControl::Port()->ShowTip(Tr("Tip.A cruise holds at most 64 points!"));
        return;
    }
    LogicMsg msg = Request(LMSG_PTZ_ADD_CRUISE_POINT);
    msg.SetWord(5, m_spinTrace->value());
    // AddPresetRow stores the plain number as the entry's text, so it converts straight back to
    // the preset number.
    msg.SetWord(6, m_cmbPointNum->currentText().toInt());
    Send(msg);
}

// The request names the cruise and the preset but no position within the cruise. When a preset
// occurs twice, the row alone cannot tell which point went, so the answer is handled by reading
// the store again.
void CPtzFunctionSetWidget::slot_OnBtnDelTracepoint()
{
    const int row = m_tableTrace->currentRow();
    if (row < 0 || !m_tableTrace->item(row, 0))
        return;
    if (!CameraPresent())
        return;
    LogicMsg msg = Request(LMSG_PTZ_DELETE_CRUISE_POINT);
    msg.SetWord(5, m_spinTrace->value());
    msg.SetWord(6, CellValue(m_tableTrace, row, 0));
    Send(msg);
}

void CPtzFunctionSetWidget::slot_OnBtnClearTrace()
{
    SendClearCruise(m_spinTrace->value());
}

void CPtzFunctionSetWidget::slot_OnTraceValueChanged(int cruise)
{
    RefreshTrace(cruise);
}

void CPtzFunctionSetWidget::slot_OnTablePointListSel(int row, int)
{
    QTableWidgetItem* number = m_tablePoint->item(row, 0);
    QTableWidgetItem* name = m_tablePoint->item(row, 1);
    if (!number || !name)
        return;
    // Puts the clicked preset's number into the box that the set and delete buttons read, so both
    // then act on that preset.
    m_spinPoint->setValue(number->text().toInt());
    FieldLimit::ShowStoredName(m_editName, name->text());
}

// Shows the preset tab. The other panel is hidden first so that the two are not visible at the
// same time; slot_OnBtnTour does the reverse.
void CPtzFunctionSetWidget::slot_OnBtnPreset()
{
    m_lbPreset->setChecked(true);
    m_lbTour->setChecked(false);
    m_widgetTrace->hide();
    m_widgetPreset->show();
}

void CPtzFunctionSetWidget::slot_OnBtnTour()
{
    m_lbPreset->setChecked(false);
    m_lbTour->setChecked(true);
    m_widgetPreset->hide();
    m_widgetTrace->show();
}

// Brings the tables in line with an answer to this pop-up's own request. It returns 0 on each
// path, handled or not.
int CPtzFunctionSetWidget::OnPtzResponse(const LogicMsg& request, const LogicMsg& answer)
{
    const int command = request.command;
    // Both this test and the one for the cruise below depend on the numeric order of the command
    // constants; a command added between them changes what gets through.
    if (command < LMSG_PTZ_GET_PRESETS || command > LMSG_PTZ_CLEAR_CRUISE)
        return 0;
    if (!OwnAnswer(request, answer))
        return 0;
    // Word 5 is the cruise number in the commands that change a cruise, but the speed in a
    // set-preset request, so the comparison must not reach the preset commands. Answers for a
    // cruise no longer shown are passed over, as choosing it again reads the store.
    if (command >= LMSG_PTZ_ADD_CRUISE_POINT && request.Word(5) != m_spinTrace->value())
        return 0;
    switch (command) {
    case LMSG_PTZ_GET_PRESETS:
        RefreshPresets();
        break;
    case LMSG_PTZ_SET_PRESET: {
        PtzPresetInfo p{};
        p.Channel = static_cast<uint8_t>(request.Word(LW_CHANNEL) & 0xFF);
        p.PresetNo = static_cast<uint8_t>(request.Word(11) & 0xFF);
        // Speed travels in word 5 and stay time in word 6, the order AddPresetRow expects in
        // Value1 and Value2.
        p.Value1 = static_cast<uint8_t>(request.Word(5) & 0xFF);
        p.Value2 = static_cast<uint8_t>(request.Word(6) & 0xFF);
        // Clipping to 31 bytes leaves the last byte of the zeroed 32-byte field as terminator: a
        // plain name of 40 letters is copied as 31 letters followed by a zero. strnlen keeps the
        // read inside area1 even if it holds no zero.
        const QByteArray name = Ptz::ClipName(
            QString::fromUtf8(request.area1, static_cast<int>(strnlen(request.area1, sizeof(request.area1)))));
        std::memcpy(p.Name, name.constData(), static_cast<size_t>(name.size()));
        AddPresetRow(p);
        break;
    }
    case LMSG_PTZ_DELETE_PRESET:
        RemovePreset(request.Word(11));
        break;
    case LMSG_PTZ_GET_CRUISES:
        RefreshTrace(m_spinTrace->value());
        break;
    case LMSG_PTZ_ADD_CRUISE_POINT: {
        PtzPresetInfo preset{};
        // As in RefreshTrace, a preset the store does not know adds no row.
        if (CDataManager::Instance()->FindPreset(ChannelKey(), request.Word(6), preset))
            AppendTraceRow(preset);
        UpdateDeleteEnabled();
        break;
    }
    case LMSG_PTZ_DELETE_CRUISE_POINT:
        // The store dropped one point of that preset: list what it keeps.
        RefreshTrace(m_spinTrace->value());
        break;
    case LMSG_PTZ_CLEAR_CRUISE:
        m_tableTrace->setRowCount(0);
        // With the rows gone there is no current cell, so this disables the delete button.
        UpdateDeleteEnabled();
        break;
    default:
        break;
    }
    return 0;
}
