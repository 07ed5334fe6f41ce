/*
 * Runs a set-up form for presets and cruises whose buttons send requests and leave the point table
 * alone. The table changes when the matching answer reaches OnPtzResponse, or when a channel or
 * cruise is chosen and its points are read again from the data manager. SetChannel binds the
 * channel before anything is looked up, and decides from the maker whether the point table and the
 * stay time and speed inputs are shown. m_currentPoint carries the index of the selected point
 * from the table to the delete request.
 */
#include "pages/live/ptz/PtzFuncSetWidgetEx.h"

#include "core/AppContext.h"
#include "core/DataManager.h"
#include "core/MakerNumbers.h"
#include "core/Tr.h"
#include "pages/live/ptz/LiveControlPort.h"
#include "pages/live/ptz/PtzCommon.h"
#include "widgets/ElasticWnd.h"
#include "widgets/PictureButton.h"

#include "ui_PtzFuncSetWidgetEx.h"

#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>

namespace {

} // namespace

CPtzFuncSetWidgetEx::CPtzFuncSetWidgetEx(QWidget* parent)
    : CPtzSetupBase(parent), m_ui(new Ui::CPtzFuncSetWidgetEx)
{
    setObjectName(QStringLiteral("CPtzFuncSetWidgetEx"));
    BuildForm();
    hide();
}

CPtzFuncSetWidgetEx::~CPtzFuncSetWidgetEx() = default;

void CPtzFuncSetWidgetEx::BuildForm()
{
    auto* content = new QWidget;
    m_ui->setupUi(content);
    Ui::CPtzFuncSetWidgetEx& ui = *m_ui;
    ui.frame->setStyleSheet(QStringLiteral("QFrame#frame{%1}")
                                .arg(CAppContext::Instance()->StyleValue(QStringLiteral("/MultiView/POP_BKGround"))));

    // Has to come before the set-up calls below, which use controls this method does not assign
    // itself, such as m_editName and m_spinTrace.
    TakeCommonControls(ui);
    m_spinPoint2 = ui.m_spinPoint2;
    m_spinTime2 = ui.m_spinTime2;
    m_spinSpeed2 = ui.m_spinSpeed2;
    m_widgetPreset = ui.m_widgetPreset;
    m_widgetTrace = ui.m_widgetTrace;
    m_lbTime = ui.m_lbTime;
    m_lbSpeed = ui.m_lbSpeed;

    m_currentPoint = 0;
    ContentLayout()->addWidget(content);

    m_editName->clear();
    SetupSpin(m_spinPoint, Ptz::kPresetMin, Ptz::kPresetMax, 1);
    SetupSpin(m_spinTrace, Ptz::kCruiseMin, Ptz::kCruiseMax, 1);
    SetupSpin(m_spinPoint2, Ptz::kPresetMin, Ptz::kPresetMax, 1);
    SetupSpin(m_spinTime2, Ptz::kStayMin, Ptz::kStayMax, 1);
    SetupSpin(m_spinSpeed2, Ptz::kSpeedMin, Ptz::kSpeedMax, 1);
    SetupNameEdit();

    m_lbPreset->setChecked(true);
    m_lbTour->setChecked(true);

    m_tableTrace->setColumnCount(4);
    m_tableTrace->setHorizontalHeaderLabels(
        {Tr("PTZ.Point No."), Tr("PTZ.StayTime"), Tr("PTZ.Speed"), Tr("PTZ.Point_No")});
    for (int c = 0; c < 3; ++c)
        m_tableTrace->setColumnWidth(c, 100);
    StyleTable(m_tableTrace);

    SetupButtons();

    m_lbScanPattern->setText(Tr("PTZ.LineScan/Pattern"));
    ui.m_lbLineScan->setText(Tr("PTZ.LineScan"));
    ui.m_lbPattern->setText(Tr("PTZ.Pattern"));
    m_lbPreset->SetText(Tr("PTZ.Preset"));
    m_lbTour->SetText(Tr("PTZ.Cruising"));
    ui.m_lbPointNum->setText(Tr("PTZ.PointNum"));
    ui.m_lbPointName->setText(Tr("PTZ.PointName"));
    ui.m_lbTraceNm->setText(Tr("PTZ.Tour NO."));
    ui.m_lbPointNum2->setText(Tr("PTZ.Preset"));
    m_lbTime->setText(Tr("PTZ.StayTime"));
    m_lbSpeed->setText(Tr("PTZ.Speed"));

    connect(m_btnAddPoint, &QToolButton::clicked, this, &CPtzFuncSetWidgetEx::slot_OnBtnAddpoint);
    connect(m_btnDelPoint, &QToolButton::clicked, this, &CPtzFuncSetWidgetEx::slot_OnBtnDelpoint);
    connect(m_btnAddPoint_2, &QToolButton::clicked, this, &CPtzFuncSetWidgetEx::slot_OnBtnAddTracepoint);
    connect(m_btnDelPoint_2, &QToolButton::clicked, this, &CPtzFuncSetWidgetEx::slot_OnBtnDelTracepoint);
    connect(m_btnClear, &QToolButton::clicked, this, &CPtzFuncSetWidgetEx::slot_OnBtnClearTrace);
    // Connected after SetupSpin has prepared the box, so preparing it does not already run
    // slot_OnTraceValueChanged.
    connect(m_spinTrace, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &CPtzFuncSetWidgetEx::slot_OnTraceValueChanged);
    connect(m_tableTrace, &QTableWidget::cellClicked, this, &CPtzFuncSetWidgetEx::slot_OnListSelected);
    UpdateDeleteEnabled();
}

// Shows at once what the store holds for the channel and asks the camera for the cruises only if
// the store had none; the answer then fills the table through OnPtzResponse. Makers without cruise
// details get neither step, as their table is hidden.
void CPtzFuncSetWidgetEx::SetChannel(int wnd, long device, int channel)
{
    Bind(wnd, device, channel);
    const bool cached = CDataManager::Instance()->HasTours(ChannelKey());
    if (DEVICE_INFO* dev = CDataManager::Instance()->GetDevice(static_cast<int>(device))) {
        // The maker is copied out because the record must not be used once Release has given the
        // reference back.
        m_maker = dev->DevFac;
        dev->Release();
    }
    m_details = MakerHasCruiseDetails(m_maker);
    if (m_details) {
        RefreshTrace(m_spinTrace->value());
        if (!cached) {
            LogicMsg msg = Request(LMSG_PTZ_GET_CRUISES);
            Send(msg);
        }
    }
    for (QWidget* w : {static_cast<QWidget*>(m_lbTime), static_cast<QWidget*>(m_spinTime2),
                       static_cast<QWidget*>(m_lbSpeed), static_cast<QWidget*>(m_spinSpeed2),
                       static_cast<QWidget*>(m_tableTrace)})
        w->setVisible(m_details);
    UpdateDeleteEnabled();
}

int CPtzFuncSetWidgetEx::CellValue(int row, int column) const
{
    // A missing cell and a text that is not a number both give -1, which no row or preset number
    // uses.
    const QTableWidgetItem* item = m_tableTrace->item(row, column);
    bool ok = false;
    const int v = item ? item->text().toInt(&ok) : -1;
    return ok ? v : -1;
}

// With the table shown, its rows are the count. Otherwise the store's count is used, and the list
// it fills is dropped.
int CPtzFuncSetWidgetEx::PointCount() const
{
    if (m_details)
        return m_tableTrace->rowCount();
    QList<PtzPresetInfo> points;
    return CDataManager::Instance()->GetTourPoints(ChannelKey(), m_spinTrace->value(), points);
}

void CPtzFuncSetWidgetEx::slot_OnBtnAddpoint()
{
    // This form has no inputs for a preset's own speed and stay time, so both go out as a fixed 5.
    SendSetPreset(m_spinPoint->value(), 5, 5);
}

void CPtzFuncSetWidgetEx::slot_OnBtnDelpoint()
{
    SendDeletePreset(m_spinPoint->value());
}

void CPtzFuncSetWidgetEx::slot_OnBtnAddTracepoint()
{
    if (!CameraPresent())
        return;
    const int count = PointCount();
    if (count >= Ptz::kMaxCruisePoints) {
        LiveControl::Port()->ShowTip(Tr("Tip.A cruise holds at most 64 points!"));
        return;
    }
    LogicMsg msg = Request(LMSG_PTZ_ADD_CRUISE_POINT);
    msg.SetWord(5, m_spinTrace->value());
    msg.SetWord(6, m_spinPoint2->value());
    // Both values are sent even while their inputs are hidden for the maker; the boxes still hold
    // numbers within their ranges.
    msg.SetWord(11, m_spinTime2->value());
    msg.SetWord(12, m_spinSpeed2->value());
    // The present count serves as the zero-based index of the new point: with 3 points the new one
    // gets index 3, and the answer handler reads it back from this word.
    msg.SetWord(13, count);
    Send(msg);
}

void CPtzFuncSetWidgetEx::slot_OnBtnDelTracepoint()
{
    // A selected row is required only while the table is shown; without it there is nothing to
    // select.
    if (m_details && m_tableTrace->currentRow() < 0)
        return;
    // For this maker the current index must be that of the last row: with five rows, index 4
    // passes and index 2 brings up the tip.
    if (m_maker == MAKER_LAST_POINT && m_currentPoint != m_tableTrace->rowCount() - 1) {
        LiveControl::Port()->ShowTip(Tr("Tip.Error,You can only delete the last point!"));
        return;
    }
    if (!CameraPresent())
        return;
    LogicMsg msg = Request(LMSG_PTZ_DELETE_CRUISE_POINT);
    msg.SetWord(5, m_spinTrace->value());
    msg.SetWord(6, m_spinPoint2->value());
    msg.SetWord(13, m_currentPoint);
    Send(msg);
}

void CPtzFuncSetWidgetEx::slot_OnBtnClearTrace()
{
    SendClearCruise(m_spinTrace->value());
}

void CPtzFuncSetWidgetEx::slot_OnTraceValueChanged(int cruise)
{
    if (m_details)
        RefreshTrace(cruise);
}

// Copies the clicked row into the inputs, because the delete request takes its preset from
// m_spinPoint2 and its index from m_currentPoint.
void CPtzFuncSetWidgetEx::slot_OnListSelected(int row, int)
{
    if (m_tableTrace->item(row, 0))
        m_spinPoint2->setValue(CellValue(row, 0));
    if (m_tableTrace->item(row, 1))
        m_spinTime2->setValue(CellValue(row, 1));
    if (m_tableTrace->item(row, 2))
        m_spinSpeed2->setValue(CellValue(row, 2));
    if (m_tableTrace->item(row, 3))
        m_currentPoint = CellValue(row, 3);
    UpdateDeleteEnabled();
}

// Rebuilds the table from the store. AppendPoint selects each row it adds, so the last point of
// the cruise ends up selected.
void CPtzFuncSetWidgetEx::RefreshTrace(int cruise)
{
    m_tableTrace->setRowCount(0);
    QList<PtzPresetInfo> points;
    CDataManager::Instance()->GetTourPoints(ChannelKey(), cruise, points);
    for (const PtzPresetInfo& p : points)
        AppendPoint(p);
    UpdateDeleteEnabled();
}

void CPtzFuncSetWidgetEx::AppendPoint(const PtzPresetInfo& point)
{
    const int row = m_tableTrace->rowCount();
    m_tableTrace->insertRow(row);
    // Stay time is in Value2 and speed in Value1, so the order here must follow the column
    // headings: preset 12, stay 5, speed 7, index 3 gives the cells 12, 5, 7, 3. CellValue reads
    // these columns by number.
    const int values[4] = {point.PresetNo, point.Value2, point.Value1, point.PointIndex};
    for (int c = 0; c < 4; ++c)
        m_tableTrace->setItem(row, c, new QTableWidgetItem(QString::number(values[c])));
    m_currentPoint = point.PointIndex;
    SelectRow(row);
}

// Moves the table's current row and m_currentPoint together. A row outside the table, such as -1,
// clears the selection and sets the point to 0.
void CPtzFuncSetWidgetEx::SelectRow(int row)
{
    if (row >= 0 && row < m_tableTrace->rowCount()) {
        m_tableTrace->setCurrentCell(row, 0);
        m_currentPoint = CellValue(row, 3);
    } else {
        m_tableTrace->setCurrentCell(-1, -1);
        m_currentPoint = 0;
    }
}

void CPtzFuncSetWidgetEx::RemovePoint(int preset, int index)
{
    for (int row = 0; row < m_tableTrace->rowCount(); ++row) {
        // Preset and index must both match, since one cruise can visit the same preset at several
        // points.
        if (CellValue(row, 0) == preset && CellValue(row, 3) == index) {
            // With rows 0 to 2, removing row 2 leaves two rows and selects row 1; removing the
            // sole row passes -1 and clears the selection.
            m_tableTrace->removeRow(row);
            // The current point stays on a listed row: the one that took
            // the removed row's place, else the new last row.
            SelectRow(qMin(row, m_tableTrace->rowCount() - 1));
            break;
        }
    }
    UpdateDeleteEnabled();
}

void CPtzFuncSetWidgetEx::UpdateDeleteEnabled()
{
    const bool enable = !m_details || m_tableTrace->currentRow() >= 0;
    m_btnDelPoint_2->SetEnabled(enable);
}

// Applies an answer to the table. It returns 0 on each path, whether the answer was used or passed
// over.
int CPtzFuncSetWidgetEx::OnPtzResponse(const LogicMsg& request, const LogicMsg& answer)
{
    const int command = request.command;
    // The range test relies on the cruise commands being numbered in one run, from reading the
    // cruises to clearing one.
    if (command < LMSG_PTZ_GET_CRUISES || command > LMSG_PTZ_CLEAR_CRUISE)
        return 0;
    if (!OwnAnswer(request, answer))
        return 0;
    // Adding, deleting and clearing touch one cruise, so an answer for cruise 2 must not change
    // the table while cruise 3 is shown. Reading the cruises is not tied to one number and passes.
    if (command != LMSG_PTZ_GET_CRUISES && request.Word(5) != m_spinTrace->value())
        return 0;
    switch (command) {
    case LMSG_PTZ_GET_CRUISES:
        RefreshTrace(m_spinTrace->value());
        break;
    case LMSG_PTZ_ADD_CRUISE_POINT: {
        PtzPresetInfo p{};
        // The row is built from the request, not the answer, so these word numbers must match
        // those filled in slot_OnBtnAddTracepoint.
        p.PointIndex = static_cast<uint8_t>(request.Word(13) & 0xFF);
        p.PresetNo = static_cast<uint8_t>(request.Word(6) & 0xFF);
        p.Value1 = static_cast<uint8_t>(request.Word(12) & 0xFF);
        p.Value2 = static_cast<uint8_t>(request.Word(11) & 0xFF);
        AppendPoint(p);
        UpdateDeleteEnabled();
        break;
    }
    case LMSG_PTZ_DELETE_CRUISE_POINT:
        RemovePoint(request.Word(6), request.Word(13));
        break;
    case LMSG_PTZ_CLEAR_CRUISE:
        m_tableTrace->setRowCount(0);
        // Besides the selection this resets m_currentPoint, which would otherwise keep an index
        // from the cleared cruise.
        SelectRow(-1);
        UpdateDeleteEnabled();
        break;
    default:
        break;
    }
    return 0;
}
